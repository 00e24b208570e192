#pragma once
// What the port is given back when the viewer ends in a way that runs none
// of its code: SIGKILL, a crash its handlers cannot take, _exit() (as Qt's
// Wayland platform ends a lost connection). A small process of its own,
// forked before any thread, sleeps on a pipe whose writing end only the
// viewer holds; the viewer tells it what GiveBackAtExit holds as ports are
// taken and let go, and when the pipe ends (the viewer is gone, however)
// it gives back what it was not told was let go, and ends itself.

#include "core/line/LineSpeed.h"
#include "line/port/PortIdentity.h"

#include <sys/types.h>

#include <cstddef>

/// Room for a path the watcher is told, many times the longest lock name.
inline constexpr std::size_t WatchedPathRoom = 512;

/// One thing the watcher is told. Whole notes are written in one write()
/// of less than a pipe's atomic size, so each arrives whole.
struct WatcherNote {
    enum class Kind : unsigned char {
        Terminal,      ///< a terminal to give Settings back to, known by Key
        TerminalLetGo, ///< the terminal Key was given back or let go
        File,          ///< a lock file to remove while it is still Node's inode
        FileLetGo,     ///< the file at Path was removed or let go
    };
    Kind What = Kind::Terminal;
    int Key = -1; ///< a terminal's descriptor in the viewer
    LineSettings Settings;
    NodeStamp Node; ///< the device node, or the file's filesystem and inode
    char Path[WatchedPathRoom] = {};
};

/// Forks the watcher. Call once, while the process has a single thread (before
/// Qt starts any) and before any port is taken. The watcher keeps no
/// descriptor but its end of the pipe: no port is held open by it, so no
/// program, our own replug among them, sees it as a holder; at the end it
/// opens each terminal again (O_NONBLOCK, O_NOCTTY), gives it its settings
/// only while it is the same node, and removes each lock file only while
/// it is the same inode.
/// @return the watcher's pid, or -1 when no pipe or process can be had: the
///         program goes on without one
pid_t StartGiveBackWatcher();

/// Tells the watcher, when there is one. Only system calls: safe in a
/// signal's handler; never waits (a full pipe drops the note).
void TellWatcher(const WatcherNote& note);
