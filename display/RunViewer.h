#pragma once

#include "display/FrameSaver.h"
#include "reception/LineRecorder.h"

#include <memory>
#include <string>

/// Runs the viewer on portPath until its window is closed: builds Form1
/// (which opens the port), shows it and runs the event loop. An error that
/// escapes a handler goes to standard error and into a message box, and the
/// program ends with 1; when the port cannot be opened no window appears.
/// SIGTERM, SIGINT and SIGHUP close the window (or the error box) as its
/// close button does. A recorder or frame saver given (either may be null)
/// keeps what the window reads or draws. Needs a QApplication. Returns the
/// program's exit code.
int RunViewer(const std::string& portPath, std::unique_ptr<LineRecorder> recorder = nullptr,
              std::unique_ptr<FrameSaver> frameSaver = nullptr);
