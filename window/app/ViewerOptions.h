#pragma once
// What serialcam's command line asks for, and how it is read.

#include <optional>
#include <string>
#include <vector>

/// The longest --every: one frame a day.
inline constexpr double LongestEvery = 86400;

struct ViewerOptions {
    /// The terminal device to open, or a link to one; none given: the port
    /// remembered, the only USB adapter, or /dev/ttyS0 (see StartLine).
    std::optional<std::string> Port;
    std::optional<int> Baud; ///< --baud N: the line's speed
    bool Stats = false;      ///< --stats: the line's figures on stderr at the end
    std::string Record;      ///< --record FILE: append every byte read to FILE
    std::string SaveFrames;  ///< --save-frames DIR: each drawn frame as a PNG in DIR
    std::string Play;        ///< --play FILE: play a recording instead of a port
    /// --every SECONDS: with --save-frames, at most one frame saved per that
    /// many seconds of frame time (a timelapse)
    std::optional<double> Every;
    /// --no-window: the line and its taps with no window and no display
    bool NoWindow = false;
    bool List = false;    ///< --list: print the machine's serial ports instead
    bool Help = false;    ///< --help was given; nothing else was checked
    bool Version = false; ///< --version was given
};

/// Reads the program's own arguments (without the program name and Qt's
/// options). Throws std::invalid_argument whose what() names the argument
/// that is wrong, in words a user can act on (without the program name or
/// a pointer to --help).
ViewerOptions ParseViewerOptions(const std::vector<std::string>& args);

/// What --help prints.
extern const char* const ViewerHelpText;
