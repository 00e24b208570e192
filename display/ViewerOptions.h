#pragma once
// What serialcam's command line asks for, and how it is read.

#include <string>
#include <vector>

struct ViewerOptions {
    std::string Port = "/dev/ttyS0"; ///< the terminal device to open, or a link to one
    std::string Record;              ///< --record FILE: append every byte read to FILE
    std::string SaveFrames;          ///< --save-frames DIR: each drawn frame as a PNG in DIR
    bool List = false;               ///< --list: print the machine's serial ports instead
    bool Help = false;               ///< --help was given; nothing else was checked
    bool Version = false;            ///< --version was given
};

/// Reads the program's own arguments (without the program name and Qt's
/// options). Throws std::invalid_argument whose what() names the argument
/// that is wrong, in words a user can act on (without the program name or
/// a pointer to --help).
ViewerOptions ParseViewerOptions(const std::vector<std::string>& args);

/// What --help prints.
extern const char* const ViewerHelpText;
