#pragma once
// Qt's own command-line options (-platform, -display, -style, ...) told
// apart from the program's, before any Qt object exists.

#include <string>
#include <vector>

struct QtArguments {
    std::vector<std::string> Qt;  ///< Qt's options with their values, in order, for QApplication
    std::vector<std::string> Own; ///< everything else, in order, for the program's own parser
    std::string Platform;         ///< the value of -platform, empty when not given
    std::string Display;          ///< the value of -display, empty when not given
};

/// Splits args (without the program name) the way QApplication reads
/// them: an option of Qt's, with one dash or two, and the value it takes
/// go to Qt; the rest, and everything after "--", stay the program's.
/// Throws std::invalid_argument when one of Qt's options lacks its value.
QtArguments SplitQtArguments(const std::vector<std::string>& args);

/// The argc and argv that QApplication is made with: the program's name
/// and Qt's options alone, so nothing of the program's can be taken for
/// one of Qt's. Must outlive that QApplication, which keeps both.
class QtArgv {
  public:
    QtArgv(const char* programName, const std::vector<std::string>& qtOptions);
    QtArgv(const QtArgv&) = delete;
    QtArgv& operator=(const QtArgv&) = delete;

    int& Count() { return count_; }
    char** Values() { return pointers_.data(); }

  private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
    int count_ = 0;
};
