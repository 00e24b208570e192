#pragma once
// Which character devices are terminals, which terminals belong to the
// machine or the session rather than to a camera, and which devices stand
// behind a serial port: the viewer reads no camera from the first kinds and
// records into none of them.

#include <sys/types.h>

#include <filesystem>
#include <string>

/// What the character device rdev is when it is the machine's or the
/// session's own terminal ("the system console", "the pseudo-terminal
/// multiplexer /dev/ptmx", "a virtual console", "the master side of a
/// pseudo-terminal"); empty for any other. /dev/tty is not among them: its
/// open already says what it leads to.
std::string SystemTerminalName(dev_t rdev);

/// Throws SerialError when the character device at devicePath, the device
/// that the port named path leads to, is one that SystemTerminalName
/// names: setting it raw would take the console or a session's terminal
/// from its user. Anything else, a missing path among it, passes.
void RefuseSystemTerminal(const std::string& path, const std::string& devicePath);

/// Whether a device number is that of a Unix 98 pseudo-terminal's slave end.
bool IsPseudoTerminal(dev_t node);

/// Whether the character device rdev is a terminal of any kind: a serial
/// port, a pseudo-terminal's either side, a console. Known by its device
/// number and by the kernel's tty class under sysRoot.
bool IsTerminalDevice(dev_t rdev, const std::filesystem::path& sysRoot = "/sys");

/// The kernel's name of a terminal whose device lies beneath the character
/// device rdev in the device tree (ttyUSB0 under the node of its USB
/// adapter), or empty when there is none.
std::string TerminalBeneath(dev_t rdev, const std::filesystem::path& sysRoot = "/sys");
