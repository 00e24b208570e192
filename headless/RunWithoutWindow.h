#pragma once
// serialcam with no window: the session and its taps under a QCoreApplication,
// so it runs where there is no display, and no display library is looked for.

#include "headless/FrameSaver.h"
#include "line/choice/StartLine.h"
#include "line/recording/LineRecorder.h"

#include <memory>
#include <string>

/// What a run with no window is asked for.
struct HeadlessRun {
    LineChoice Line;                        ///< the port to open, and its speed
    bool Stats = false;                     ///< the line's figures on stderr at the end
    std::unique_ptr<LineRecorder> Recorder; ///< keeps what the line brings; may be null
    std::unique_ptr<FrameSaver> Saver;      ///< keeps the frames; may be null
    std::string Play;                       ///< a recording to play instead of a port; empty: none
};

/// Makes the QCoreApplication (never a QGuiApplication: no platform plugin
/// is loaded) and reads the line until SIGTERM, SIGINT or SIGHUP, or a
/// recording played to its end, as fast as it goes: each frame through the
/// taps, one line on standard error when the line is taken (a port's
/// going away and coming back are the session's to say), and at the end
/// the port given back and the figures (Stats). Returns the exit status:
/// 0 for those ends, 1 when the port or the recording cannot be opened, or
/// an error ends the reading.
int RunWithoutWindow(const char* programPath, HeadlessRun run);
