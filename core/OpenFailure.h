#pragma once
// Why a port could not be opened, as a sentence for the user. Shared by the
// viewer and the simulator, so both give the same advice; uses no Qt.

#include <string>

/// What the port was opened for, which decides the advice: the viewer reads
/// a camera from it, the simulator writes its frames into it (a port or any
/// file).
enum class PortUse { ReadCamera, WriteFrames };

/// The sentence for an open of path that failed with errno value err: it
/// names the path and, where there is one, what to do about it. EBUSY and
/// EWOULDBLOCK (exclusive mode, or a lock on the descriptor) mean another
/// program holds the port.
std::string OpenFailure(const std::string& path, int err, PortUse use = PortUse::ReadCamera);
