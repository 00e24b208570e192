// serialcam: shows the pictures a serial camera streams to a serial port.

#include "core/system/HomeFolder.h"
#include "core/system/StandardDescriptors.h"
#include "core/text/SystemReason.h"
#include "core/text/TellUser.h"
#include "headless/RunWithoutWindow.h"
#include "line/choice/PortList.h"
#include "line/choice/RememberedLine.h"
#include "line/choice/StartLine.h"
#include "line/port/GiveBackOnSignals.h"
#include "line/port/GiveBackWatcher.h"
#include "line/recording/RecordingPlayer.h"
#include "window/app/QtArguments.h"
#include "window/app/RunViewer.h"
#include "window/app/StartQt.h"
#include "window/app/ViewerOptions.h"

#include <cerrno>
#include <csignal>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <utility>

namespace {

/// Ends a run that only prints: 0 once all of text is written, else 1 with
/// a line saying why (a full disk, a closed pipe).
int Print(const std::string& text) {
    std::cout << text << std::flush;
    if (std::cout) return 0;
    TellUser("cannot write to standard output: " + SystemReason(errno));
    return 1;
}

} // namespace

int main(int argc, char* argv[]) {
    // Before anything opens a file: a closed standard descriptor would be
    // the number the next file, port or display connection gets.
    OpenClosedStandardDescriptors();
    // A pipe whose reader left must give an error, not end the program: a
    // message on a closed stderr must not end it before its exit code, nor
    // a --record FILE end the viewer with its lock file behind.
    std::signal(SIGPIPE, SIG_IGN);
    SetProgramName("serialcam");
    // All of this before QApplication: it aborts the program when there is
    // no display, and --help, --version and --list need none.
    QtArguments split;
    ViewerOptions options;
    try {
        split = SplitQtArguments({argv + 1, argv + argc});
        options = ParseViewerOptions(split.Own);
    } catch (const std::invalid_argument& e) {
        TellUser(std::string(e.what()) + "; see serialcam --help");
        return 2;
    }
    if (options.Help) return Print(ViewerHelpText);
    if (options.Version) return Print("serialcam " SERIALCAM_VERSION "\n");
    if (options.List) return Print(PortListText(ListPorts("/sys", "/dev")));
    // While the process has one thread, before any port is taken: what is
    // taken is given back at any end, SIGKILL's and a crash's too.
    StartGiveBackWatcher();
    GiveBackOnSignals();
    ViewerRun run;
    // Opened before the port and any window, so a name the user mistyped
    // ends the run at once rather than after a camera session was lost.
    const auto prepare = [&] {
        if (const std::string noHome = FindHomeWhenUnset(); !noHome.empty()) TellUser(noHome);
        try {
            if (!options.Record.empty())
                run.Recorder = std::make_unique<LineRecorder>(options.Record,
                                                              options.Port.value_or(std::string()));
            if (!options.SaveFrames.empty())
                run.Saver = std::make_unique<FrameSaver>(
                    QString::fromLocal8Bit(options.SaveFrames.c_str()), options.Every);
            if (!options.Play.empty()) {
                // Looked at now, so a name mistyped is said before any window.
                DecoderState unused;
                RecordingPlayer(options.Play, options.Baud.value_or(115200), unused);
            }
        } catch (const std::runtime_error& e) {
            // A refused run leaves no file of its own making behind.
            if (run.Recorder) run.Recorder->Abandon();
            TellUser(e.what());
            return 2;
        }
        return 0;
    };
    const auto startLine = [&] {
        return StartLine(options.Port, options.Baud, LoadRememberedLine(),
                         ListPorts("/sys", "/dev"), "/dev");
    };
    if (options.NoWindow) {
        // No display is looked for, nor any of Qt's platforms loaded.
        if (const int status = prepare(); status != 0) return status;
        HeadlessRun headless;
        headless.Line =
            options.Play.empty() ? startLine() : LineChoice{{}, options.Baud.value_or(CameraBaud)};
        headless.Stats = options.Stats;
        headless.Recorder = std::move(run.Recorder);
        headless.Saver = std::move(run.Saver);
        headless.Play = options.Play;
        return RunWithoutWindow(argv[0], std::move(headless));
    }
    return StartQt(
        argv[0], split, prepare,
        [&] {
            if (options.Play.empty()) {
                run.Line = startLine();
            } else {
                // A recording plays with no port open; one chosen takes the line back.
                run.Line = LineChoice{};
                run.Line.Baud = options.Baud.value_or(115200);
                run.Play = options.Play;
            }
            run.Remember = true;
            run.StartChosen = options.Port.has_value();
            run.Stats = options.Stats;
            return RunViewer(std::move(run));
        },
        "or run serialcam --no-window to record the line or save its frames without one");
}
