/*
 * Builds a comparable record of a port from its device node and sysfs, and decides whether two
 * such records describe one line. SerialPort keeps the record and link stamp from the moment it
 * takes a line; on each retry it identifies the device again and compares. USB lines are matched
 * by adapter details, other terminals by node number and creation time.
 */
#include "line/port/PortIdentity.h"

#include "line/choice/PortList.h"
#include "line/port/Terminal.h"
#include "line/port/TerminalDevices.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

namespace {

/// The nearest folder from device up to usbDevice that holds attribute,
/// for the interface and the port of a USB serial line.
std::string NearestAttribute(const fs::path& device, const fs::path& usbDevice,
                             const char* attribute) {
    // Climbs one folder at a time, since the interface number and port number may sit at different
    // depths; usbDevice itself is still read before the loop stops.
    for (fs::path dir = device; dir.has_relative_path(); dir = dir.parent_path()) {
        const std::string value = ReadAttribute(dir / attribute);
        if (!value.empty()) return value;
        if (dir == usbDevice) break;
    }
    return {};
}

} // namespace

LinkStamp StampOfLink(const std::string& portPath) {
    struct stat st {};
    // lstat looks at the link itself, not its target. A failed look also gives zeros, so callers
    // test Node before comparing stamps.
    if (::lstat(portPath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
    return {st.st_dev, st.st_ino,
            static_cast<long long>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

PortIdentity IdentifyPort(const std::string& devicePath, const std::string& portPath,
                          const fs::path& sysRoot) {
    struct stat node {};
    if (::stat(devicePath.c_str(), &node) != 0) throw OpenError(devicePath, portPath, errno);
    PortIdentity id;
    id.Node = node.st_rdev;
    id.Filesystem = node.st_dev;
    if (!S_ISCHR(node.st_mode)) {
        // Refused at the open, for what it is; said as it is meanwhile.
        id.What = S_ISREG(node.st_mode)   ? "a file, no terminal"
                  : S_ISDIR(node.st_mode) ? "a folder, no terminal"
                                          : "no terminal";
        return id;
    }

    // A failure here carries through ec and leaves usb empty, so the port is still identified, by
    // its node alone.
    std::error_code ec;
    const fs::path root = fs::canonical(sysRoot, ec);
    const fs::path device = ec ? fs::path()
                               : fs::canonical(sysRoot / "dev/char" /
                                                   (std::to_string(major(node.st_rdev)) + ":" +
                                                    std::to_string(minor(node.st_rdev))),
                                               ec);
    const fs::path usb = ec ? fs::path() : UsbDeviceOf(device, root);
    if (!usb.empty()) {
        // Two lines of one adapter share ids, serial and place; only interface and port separate
        // them. The fixed words keep this non-empty even when attributes are missing, as SameLine
        // takes empty for not USB.
        id.UsbIds = ReadAttribute(usb / "idVendor") + ":" + ReadAttribute(usb / "idProduct") +
                    " interface " + NearestAttribute(device, usb, "bInterfaceNumber") + " port " +
                    NearestAttribute(device, usb, "port_number");
        id.Serial = ReadAttribute(usb / "serial");
        id.BusPlace = usb.filename().string();
        id.What = UsbDescription(usb) + ", at USB port " + id.BusPlace;
    } else if (IsPseudoTerminal(node.st_rdev)) {
        // In nanoseconds: 5 s and 20 ns give 5000000020.
        id.Made = static_cast<long long>(node.st_ctim.tv_sec) * 1000000000 + node.st_ctim.tv_nsec;
        id.What = "a new pseudo-terminal";
    } else {
        id.What = "terminal device " + std::to_string(major(node.st_rdev)) + ":" +
                  std::to_string(minor(node.st_rdev));
    }
    return id;
}

bool SameLine(const PortIdentity& was, const PortIdentity& now) {
    // A USB line against a built-in one fails at the first comparison, one UsbIds being empty.
    if (was.UsbIds.empty() || now.UsbIds.empty())
        return was.UsbIds == now.UsbIds && was.Node == now.Node && was.Made == now.Made;
    // Moved to another socket, an adapter with a serial number is still
    // itself; one without is told from its twin only by where it is.
    return was.UsbIds == now.UsbIds && was.Serial == now.Serial &&
           (!was.Serial.empty() || was.BusPlace == now.BusPlace);
}
