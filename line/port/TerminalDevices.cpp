#include "line/port/TerminalDevices.h"

#include "core/text/PrintableText.h"
#include "line/port/SerialError.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace {

/// The folder of rdev's device in the device tree, every link followed;
/// empty when the kernel shows none.
fs::path DeviceFolder(dev_t rdev, const fs::path& sysRoot) {
    std::error_code ec;
    const fs::path node =
        sysRoot / "dev/char" / (std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev)));
    fs::path folder = fs::canonical(node, ec);
    return ec ? fs::path() : folder;
}

} // namespace

std::string SystemTerminalName(dev_t rdev) {
    const unsigned maj = major(rdev), min = minor(rdev);
    if (maj == 5 && min == 1) return "the system console";
    if (maj == 5 && min == 2) return "the pseudo-terminal multiplexer /dev/ptmx";
    if (maj == 4 && min < 64) return "a virtual console";
    // BSD-style and Unix98 pseudo-terminal masters.
    if (maj == 2 || (maj >= 128 && maj <= 135)) return "the master side of a pseudo-terminal";
    return {};
}

void RefuseSystemTerminal(const std::string& path, const std::string& devicePath) {
    struct stat node {};
    if (::stat(devicePath.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return;
    const std::string name = SystemTerminalName(node.st_rdev);
    if (!name.empty())
        throw SerialError(PrintableText(path) + " is " + name +
                          ", not a serial port a camera is on; give the camera's port, such as "
                          "/dev/ttyUSB0");
}

bool IsPseudoTerminal(dev_t node) {
    // The kernel's devices list gives Unix 98 slaves majors 136 to 143.
    return major(node) >= 136 && major(node) <= 143;
}

bool IsTerminalDevice(dev_t rdev, const fs::path& sysRoot) {
    const unsigned maj = major(rdev);
    // Consoles, /dev/tty, ptmx, old and new pseudo-terminals of either side:
    // the ones that may have no entry in the device tree.
    if ((maj >= 2 && maj <= 5) || (maj >= 128 && maj <= 143)) return true;
    const fs::path folder = DeviceFolder(rdev, sysRoot);
    if (folder.empty()) return false;
    std::error_code ec;
    return fs::canonical(folder / "subsystem", ec).filename() == "tty";
}

std::string TerminalBeneath(dev_t rdev, const fs::path& sysRoot) {
    const fs::path folder = DeviceFolder(rdev, sysRoot);
    if (folder.empty()) return {};
    std::error_code ec;
    for (const fs::directory_entry& tty : fs::directory_iterator(sysRoot / "class/tty", ec)) {
        std::error_code linkEc;
        const fs::path device = fs::canonical(tty.path(), linkEc);
        if (linkEc) continue;
        // Beneath, not the same: a terminal's own node is refused as a terminal.
        const auto [end, rest] =
            std::mismatch(folder.begin(), folder.end(), device.begin(), device.end());
        if (end == folder.end() && rest != device.end())
            return PrintableText(tty.path().filename().string());
    }
    return {};
}
