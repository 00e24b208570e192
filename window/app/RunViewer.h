#pragma once

#include "headless/FrameSaver.h"
#include "line/choice/StartLine.h"
#include "line/recording/LineRecorder.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

/// What a run of the viewer is asked for.
struct ViewerRun {
    LineChoice Line; ///< the port to open at start, and its speed
    /// Keep the ports the user names (the start line, one chosen at start
    /// or in the window) for the next start, when they are ports of this machine.
    bool Remember = false;
    bool StartChosen = false; ///< the start line was named by the user, not found
    bool Stats = false;       ///< the line's figures on stderr at the end
    bool ChoosePort = true;   ///< a port that cannot be opened at start may be replaced
    std::unique_ptr<LineRecorder> Recorder; ///< keeps what the window reads; may be null
    std::unique_ptr<FrameSaver> Saver;      ///< keeps what the window draws; may be null
    std::string Play;                       ///< a recording to play instead of a port; empty: none
    std::filesystem::path SysRoot = "/sys"; ///< where the start box lists ports; for tests
    std::filesystem::path DevRoot = "/dev"; ///< the device folder of that listing
};

/// Runs the viewer until its window is closed: builds Form1 (which opens
/// the port), shows it and runs the event loop. An error that escapes a
/// handler goes to standard error and into a message box, and the program
/// ends with 1. When the port cannot be opened no window appears at first:
/// a StartBox says why and offers the ports to open instead, or the window
/// with no port; closed, it ends the program with 1. SIGTERM, SIGINT and
/// SIGHUP close the window (or the box) as its close button does. Needs a
/// QApplication. Returns the program's exit code.
int RunViewer(ViewerRun run);
