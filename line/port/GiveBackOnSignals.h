#pragma once
// What the port is given back when a signal ends the process: every signal
// whose default is to end it and that can be caught, a crash's among them.
// SIGKILL cannot be caught: the watcher (GiveBackWatcher) stands for it.

/// From now on each terminating signal that is not ignored first gives
/// back what GiveBackAtExit holds, through the same system calls as at
/// exit(), and then takes its course as before: the handler that was there
/// (a sanitizer's) or the default action, so that the exit status, and a
/// core where the user allows one, are what they would have been. A fault
/// (SIGSEGV, SIGBUS, SIGFPE, SIGILL raised by the processor) is met again
/// on return, so its report names the faulting place. Handlers installed
/// later over one of them (StopSignals) take it over while they live.
/// Call once, on the main thread, before Qt starts any thread.
void GiveBackOnSignals();
