// serialcam-sim: the camera's stand-in, for trying the viewer without one.

#include "core/system/StandardDescriptors.h"
#include "core/text/TellUser.h"
#include "tools/sim/SimOptions.h"
#include "tools/sim/Simulator.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <stdexcept>

namespace {

// Set from a signal handler, which only a lock-free atomic may be.
std::atomic<bool> StopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnStopSignal(int) {
    StopRequested = true;
}

} // namespace

int main(int argc, char** argv) {
    OpenClosedStandardDescriptors(); // before the pseudo-terminal or the port takes 0, 1 or 2
    SetProgramName("serialcam-sim");
    SimOptions options;
    try {
        options = ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& e) {
        TellUser(std::string(e.what()) + "; see --help");
        return 2;
    }
    if (options.Help) {
        std::cout << SimHelpText;
        return 0;
    }

    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A reader that closes a pipe should end the run with a message, not kill it.
    std::signal(SIGPIPE, SIG_IGN);

    return RunSimulator(options, StopRequested, std::cout);
}
