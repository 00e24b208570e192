#pragma once
// Why a port could not be opened, as a sentence for the user and as a kind a
// program can act on. Shared by the viewer and the simulator, so both give
// the same advice; uses no Qt.

#include <string>

/// What the port was opened for, which decides the advice: the viewer reads
/// a camera from it, the simulator writes its frames into it (a port or any
/// file).
enum class PortUse { ReadCamera, WriteFrames };

/// What stood in the way of an open, which decides what a program that waits
/// for the port does next: a missing one is simply waited for, one held by
/// another program or not allowed to us is worth saying.
enum class OpenFailureKind {
    Missing,         ///< nothing under the name (unplugged, never there)
    Busy,            ///< another program holds it
    Permission,      ///< not allowed to this user
    NotATerminal,    ///< something else under the name: a file, a folder, a socket
    SettingsRefused, ///< a terminal that would not take the camera's settings
    Other,
};

/// The sentence for an open of path that failed with errno value err: it
/// names the path and, where there is one, what to do about it. EBUSY and
/// EWOULDBLOCK (exclusive mode, or a lock on the descriptor) mean another
/// program holds the port.
std::string OpenFailure(const std::string& path, int err, PortUse use = PortUse::ReadCamera);

/// The kind of an open that failed with errno value err, as OpenFailure() words it.
OpenFailureKind OpenFailureKindOf(int err);
