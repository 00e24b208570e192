// serialcam-demo: the viewer fed by a simulated camera on a pseudo-terminal,
// so it can be seen at work without the device.

#include "core/system/HomeFolder.h"
#include "core/system/StandardDescriptors.h"
#include "core/text/TellUser.h"
#include "headless/RunWithoutWindow.h"
#include "tools/demo/DemoFeed.h"
#include "tools/demo/LocalSer2net.h"
#include "tools/sim/SimOptions.h"
#include "window/app/QtArguments.h"
#include "window/app/RunViewer.h"
#include "window/app/StartQt.h"

#include <csignal>

#include <algorithm>
#include <iostream>
#include <memory>
#include <stdexcept>

namespace {

const char* const DemoHelp = R"(Usage: serialcam-demo [simulator options]

Opens the serialcam viewer on a pseudo-terminal and feeds it a simulated
camera at the device's 115200 baud: live pictures, and the period between
them, without any hardware. Close the window to end it.

With --no-window it runs serialcam --no-window --stats on that line
instead, with no window and no display: a line when the line is taken,
and the line's figures when Ctrl+C ends it.

With --network the line is served by ser2net on this machine's loopback
(rfc2217://127.0.0.1:PORT), as a board beside a camera serves its port,
and the viewer takes it over the network; ser2net must be installed.

It takes the options of serialcam-sim (but no PATH), for instance:
  serialcam-demo --pattern counter
  serialcam-demo --drop-end 0.1 --noise 0.2 --flip 0.0001
  serialcam-demo --replay line.rec --loop
  serialcam-demo --no-window --short 0.2
  serialcam-demo --network
Qt's own options, such as -platform NAME or -display NAME, go to Qt.

)";

const char* const DemoExitText = R"(
Exit status: 0 when the window was closed or the demo was ended by SIGTERM,
SIGINT or SIGHUP; 1 when there is no display to show the window on, the
viewer failed, or (--network) ser2net did not start; 2 for a bad argument
(a --replay FILE that cannot be read among them).
)";

} // namespace

int main(int argc, char* argv[]) {
    OpenClosedStandardDescriptors(); // before the line or the display takes 0, 1 or 2
    std::signal(SIGPIPE, SIG_IGN);   // a closed stderr gives an exit code, not a death
    SetProgramName("serialcam-demo");
    // Before QApplication, which aborts the program when there is no display.
    QtArguments split;
    SimOptions options;
    bool noWindow = false;
    bool network = false;
    try {
        split = SplitQtArguments({argv + 1, argv + argc});
        // The demo's own options; the rest are the simulator's.
        const auto take = [&](const char* option) {
            const auto at = std::find(split.Own.begin(), split.Own.end(), option);
            if (at == split.Own.end()) return false;
            split.Own.erase(at);
            return true;
        };
        noWindow = take("--no-window");
        network = take("--network");
        options = ParseSimOptions(split.Own);
        if (!options.Port.empty())
            throw std::invalid_argument("the demo makes its own line; give no PATH");
    } catch (const std::invalid_argument& e) {
        TellUser(std::string(e.what()) + "; see --help");
        return 2;
    }
    if (options.Help) {
        std::cout << DemoHelp << SimOptionsText << DemoExitText;
        return 0;
    }
    const auto sayHome = [] {
        if (const std::string noHome = FindHomeWhenUnset(); !noHome.empty()) TellUser(noHome);
        return 0;
    };
    // The line as the viewer takes it: the feed's own, or served over the loopback.
    const auto served = [network](const DemoFeed& feed) {
        return network ? std::make_unique<LocalSer2net>(feed.PortPath()) : nullptr;
    };
    try {
        if (noWindow) {
            sayHome();
            DemoFeed feed(options);
            const std::unique_ptr<LocalSer2net> server = served(feed);
            HeadlessRun run;
            run.Line.Port = server ? server->Address() : feed.PortPath();
            run.Stats = true;
            return RunWithoutWindow(argv[0], std::move(run));
        }
        return StartQt(argv[0], split, sayHome, [&] {
            DemoFeed feed(options);
            const std::unique_ptr<LocalSer2net> server = served(feed);
            ViewerRun run;
            run.Line.Port = server ? server->Address() : feed.PortPath();
            run.ChoosePort = false; // its own line, or none
            return RunViewer(std::move(run));
        });
    } catch (const std::runtime_error& e) {
        TellUser(e.what());
        return 1;
    }
}
