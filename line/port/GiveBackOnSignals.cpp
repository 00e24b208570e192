#include "line/port/GiveBackOnSignals.h"

#include "line/port/GiveBackAtExit.h"

#include <array>
#include <csignal>
#include <pthread.h>
#include <vector>

namespace {

/// The signals whose default action ends the process, but for SIGKILL and
/// SIGSTOP's kin; the real-time ones are added at run time.
constexpr std::array Terminating{SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                                 SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE,
                                 SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                                 SIGPROF, SIGIO,   SIGPWR,    SIGSYS};

/// What each signal did before, by number; filled before any handler is in.
std::array<struct sigaction, NSIG> Previous{};

/// A stack for the handler of a stack that overflowed (on the main thread),
/// unless another (a sanitizer's) is there already.
alignas(64) char AltStack[64 * 1024];

bool IsCrash(int number) {
    return number == SIGSEGV || number == SIGBUS || number == SIGFPE || number == SIGILL ||
           number == SIGABRT;
}

bool IsFault(int number, const siginfo_t* info) {
    // Sent by kill() or raise() it has a code of 0 or below; a fault's is above.
    return info && info->si_code > 0 &&
           (number == SIGSEGV || number == SIGBUS || number == SIGFPE || number == SIGILL);
}

void OnSignal(int number, siginfo_t* info, void*) {
    GiveBackNow();
    // Its course as before: the previous handler or the default.
    sigaction(number, &Previous[number], nullptr);
    if (IsFault(number, info)) return; // the instruction faults again
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, number);
    raise(number);
    pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
}

} // namespace

void GiveBackOnSignals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    stack_t stack{};
    if (sigaltstack(nullptr, &stack) == 0 && (stack.ss_flags & SS_DISABLE)) {
        stack = {};
        stack.ss_sp = AltStack;
        stack.ss_size = sizeof AltStack;
        sigaltstack(&stack, nullptr);
    }

    std::vector<int> numbers(Terminating.begin(), Terminating.end());
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number)
        numbers.push_back(number);
    struct sigaction action {};
    action.sa_sigaction = OnSignal;
    sigemptyset(&action.sa_mask);
    // Two at once give back once: the rest wait until the first has ended us.
    for (int number : numbers)
        sigaddset(&action.sa_mask, number);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    for (int number : numbers) {
        if (sigaction(number, nullptr, &Previous[number]) != 0) continue;
        // One ignored (nohup, a background job, SIGPIPE by main) stays so;
        // one another handler takes may not end the process, so stays
        // its, but for a crash's, which a sanitizer reports and ends.
        const bool byDefault =
            !(Previous[number].sa_flags & SA_SIGINFO) && Previous[number].sa_handler == SIG_DFL;
        const bool ignored =
            !(Previous[number].sa_flags & SA_SIGINFO) && Previous[number].sa_handler == SIG_IGN;
        if (byDefault || (!ignored && IsCrash(number))) sigaction(number, &action, nullptr);
    }
}
