#pragma once
// What a port is, read without opening it, so that a line which went away
// is taken back only when the one under its name is the same again: a new
// terminal window or another adapter may get the name meanwhile.

#include <sys/types.h>

#include <filesystem>
#include <string>

struct PortIdentity {
    dev_t Node = 0;       ///< the device number of the terminal
    dev_t Filesystem = 0; ///< where its node is: a pseudo-terminal's devpts instance
    /// A pseudo-terminal's node is made anew, with a new time, for each
    /// one: a number the kernel gave to the next terminal is told apart
    /// from the old one by it. 0 for all other terminals.
    long long Made = 0;
    // A USB adapter's terminal is made anew at each plug; the adapter is
    // known by these instead.
    std::string UsbIds;   ///< vendor, product, interface and port; empty when not on USB
    std::string Serial;   ///< the adapter's serial number, when it has one
    std::string BusPlace; ///< where it is plugged in, such as 1-1.2
    std::string What;     ///< what it is, for the user; never empty
};

/// What a terminal device is, read from its node and the kernel's folders
/// without opening it.
/// @param devicePath the device, a path with no symlink left in it
/// @param portPath the port as the user named it, for the sentence of a failure
/// @param sysRoot where the kernel's folders are, normally /sys
/// @throws SerialError when the node cannot be looked at
PortIdentity IdentifyPort(const std::string& devicePath, const std::string& portPath,
                          const std::filesystem::path& sysRoot);

/// Whether a device now under the port's name is the line that was there:
/// the same pseudo-terminal, the same built-in terminal, or the same USB
/// adapter (by its serial number where it has one, else by its place on the bus).
/// @param was the line as it was when last taken
/// @param now the device under its name now
bool SameLine(const PortIdentity& was, const PortIdentity& now);

/// A link's own node: a link made afresh (as a bridge such as socat makes
/// its link= at each start) has another inode or change time than the one
/// that was there, even when it leads to the same name.
struct LinkStamp {
    dev_t Device = 0;
    ino_t Node = 0; ///< 0 when the path is no link
    long long Changed = 0;
    bool operator==(const LinkStamp&) const = default;
};

/// The stamp of the link at portPath; all 0 when it is no link.
LinkStamp StampOfLink(const std::string& portPath);
