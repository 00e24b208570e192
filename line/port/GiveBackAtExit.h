#pragma once
// What the port is given back when the process ends through exit() while it
// holds the port: Qt's platforms call exit() themselves when the display
// connection breaks, and then no code of the event loop or of the window
// runs any more. Only the static destructors and atexit handlers do. The
// same is given back by the handler of a terminating signal
// (GiveBackOnSignals), and told to the watcher (GiveBackWatcher), which
// gives back what is left when the process ended without either.

#include "core/line/LineSpeed.h"

#include <string>

/// Has the terminal behind the descriptor left out of exclusive mode and set
/// back to the settings should the process end through exit() before
/// ForgetTerminalAtExit(); a second call for the descriptor replaces the
/// settings. Call on one thread only. Holds at most a few terminals at once;
/// false when none more fit.
bool GiveBackTerminalAtExit(int fd, const LineSettings& settings);
/// The terminal is let go by its owner: nothing is done with it at exit.
void ForgetTerminalAtExit(int fd);

/// Gives back now what would be given back at exit(): the terminals their
/// settings, out of exclusive mode, and the files still ours removed; each
/// once, however often it is called, from any thread. System calls only:
/// safe in a signal's handler.
void GiveBackNow();

/// Has the file removed should the process end through exit() before
/// ForgetFileAtExit(), but only while it is still the file it is now (the
/// same inode), so that a file another program put in its place stays.
/// Call on one thread only. False when the file is not there or no more fit.
bool RemoveFileAtExit(const std::string& path);
/// The file is removed, or kept, by its owner: nothing is done with it at exit.
void ForgetFileAtExit(const std::string& path);
