#pragma once
// How a program of ours with a window brings Qt up: the display is looked
// at before QApplication exists, which aborts the program when there is none.

#include "window/app/QtArguments.h"

#include <functional>
#include <string>

/// Brings Qt up for a program with a window and runs the program there;
/// returns its exit status. Where no window can be shown it says why
/// (TellUser), with what else the program can do (orElse, when given, after
/// the advice), and returns 1 before Qt is touched. The step before Qt may
/// be left empty.
int StartQt(const char* programPath,             ///< argv[0], for QApplication
            const QtArguments& split,            ///< Qt's options, and the display they name
            const std::function<int()>& prepare, ///< before Qt; a status but 0 ends the run there
            const std::function<int()>& run,     ///< the program, once QApplication exists
            const std::string& orElse = {});     ///< the way without a display, in words
