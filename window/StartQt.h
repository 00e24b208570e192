#pragma once
// How a program of ours with a window brings Qt up: the display is looked
// at before QApplication exists, which aborts the program when there is none.

#include "window/QtArguments.h"

#include <functional>

/// Brings Qt up and runs the program in it; returns the exit status.
///
/// First the display check: where no window can be shown, says why
/// (TellUser) and returns 1. Then prepare, when given: work that may end
/// the run before any window exists, with its exit status (0 to go on).
/// Then the QApplication, made with the program's path and Qt's options
/// alone; the check's own connection to the display goes once Qt has made
/// its, and what run returns is the exit status.
int StartQt(const char* programPath, const QtArguments& split, const std::function<int()>& prepare,
            const std::function<int()>& run);
