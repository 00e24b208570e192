#pragma once
// What a port is, read without opening it, so that a line which went away
// is taken back only when the one under its name is the same again: a new
// terminal window or another adapter may get the name meanwhile.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

struct PortIdentity {
    dev_t Node = 0; ///< the device number of the terminal
    /// A pseudo-terminal's node is made anew, with a new time, for each
    /// one: a number the kernel gave to the next terminal is told apart
    /// from the old one by it. 0 for all other terminals.
    long long Made = 0;
    // A USB adapter's terminal is made anew at each plug; the adapter is
    // known by these instead.
    std::string UsbIds;   ///< vendor, product, interface and port; empty when not on USB
    std::string Serial;   ///< the adapter's serial number, when it has one
    std::string BusPlace; ///< where it is plugged in, such as 1-1.2
    std::string What;     ///< what it is, for the user
};

/// What the terminal device at devicePath (a path without symlinks) is,
/// read from its node and from sysRoot (normally /sys). Sets errno and
/// returns nothing when the node cannot be looked at.
std::optional<PortIdentity> IdentifyPort(const std::string& devicePath,
                                         const std::filesystem::path& sysRoot);

/// True when now is the line was stands for: the same pseudo-terminal, the
/// same built-in terminal, or the same USB adapter (its serial number
/// where it has one, else the same place on the bus).
bool SameLine(const PortIdentity& was, const PortIdentity& now);

/// True for the device numbers of Unix 98 pseudo-terminals' slave ends.
bool IsPseudoTerminal(dev_t node);
