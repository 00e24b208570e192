#pragma once
// Whether a window can be shown at all, asked before QApplication exists:
// Qt's X11 platform aborts the program when it cannot reach its display.

#include "display/QtArguments.h"

#include <string>

/// Empty when a window can be shown; else a sentence for the user (without
/// the program name) that says why not and what to do. A platform other
/// than X11 that was asked for (-platform, QT_QPA_PLATFORM), also as one to
/// fall back on in a list, or a Wayland session (WAYLAND_DISPLAY) is taken
/// at its word. Otherwise the window goes to X11, and the display named by
/// -display or DISPLAY is connected to once: a DISPLAY left over from an
/// ended ssh session is the common way for it to be set and still fail.
std::string WhyNoDisplay(const QtArguments& qt);
