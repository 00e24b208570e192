// serialcam: shows the pictures a serial camera streams to a serial port.

#include "common/TellUser.h"
#include "display/QtArguments.h"
#include "display/RunViewer.h"
#include "display/ViewerOptions.h"
#include "display/WhyNoDisplay.h"
#include "reception/PortList.h"

#include <QApplication>

#include <csignal>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <utility>

int main(int argc, char* argv[]) {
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
    if (options.Help) {
        std::cout << ViewerHelpText;
        return 0;
    }
    if (options.Version) {
        std::cout << "serialcam " SERIALCAM_VERSION "\n";
        return 0;
    }
    if (options.List) {
        std::cout << PortListText(ListPorts("/sys", "/dev"));
        return 0;
    }
    if (const std::string why = WhyNoDisplay(split); !why.empty()) {
        TellUser(why);
        return 1;
    }

    // Opened before the port and any window, so a name the user mistyped
    // ends the run at once rather than after a camera session was lost.
    std::unique_ptr<LineRecorder> recorder;
    std::unique_ptr<FrameSaver> frameSaver;
    try {
        if (!options.Record.empty()) recorder = std::make_unique<LineRecorder>(options.Record);
        if (!options.SaveFrames.empty())
            frameSaver =
                std::make_unique<FrameSaver>(QString::fromLocal8Bit(options.SaveFrames.c_str()));
    } catch (const std::runtime_error& e) {
        TellUser(e.what());
        return 2;
    }

    // A --record FILE that is a pipe whose reader left must end the
    // recording with a message, not the viewer with its lock file behind.
    std::signal(SIGPIPE, SIG_IGN);

    QtArgv qtArgv(argv[0], split.Qt);
    QApplication app(qtArgv.Count(), qtArgv.Values());
    return RunViewer(options.Port, std::move(recorder), std::move(frameSaver));
}
