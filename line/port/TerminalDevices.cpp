#include "line/port/TerminalDevices.h"

#include "core/text/PrintableText.h"
#include "line/port/PortIdentity.h"
#include "line/port/SerialError.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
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

/// The device number of this process's controlling terminal, as the
/// kernel gives it in /proc/self/stat; 0 when it has none.
dev_t ControllingTerminal() {
    std::ifstream in("/proc/self/stat");
    std::string text;
    std::getline(in, text);
    // The program's name, in parentheses, may hold spaces and parentheses.
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream fields(text.substr(end + 1));
    std::string state;
    long parent = 0, group = 0, session = 0;
    unsigned long number = 0;
    if (!(fields >> state >> parent >> group >> session >> number)) return 0;
    return makedev((number >> 8) & 0xfff, (number & 0xff) | ((number >> 12) & 0xfff00));
}

/// Whether the pseudo-terminal node is the controlling terminal of this
/// process, rather than one of the same number in another devpts
/// instance. A slave's open sets nothing on it and raises no line.
bool IsOwnPseudoTerminal(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // The kernel tells the session only of the caller's own terminal.
    pid_t session = 0;
    const bool own = ::ioctl(fd, TIOCGSID, &session) == 0;
    ::close(fd);
    return own;
}

/// What the node at path is when it is the user's own terminal; empty when
/// it is not.
std::string OwnTerminalAt(const struct stat& node, const std::string& path) {
    if (!S_ISCHR(node.st_mode)) return {};
    const dev_t controlling = ControllingTerminal();
    if (controlling != 0 && node.st_rdev == makedev(5, 0))
        return "the terminal serialcam was started from";
    constexpr std::array<const char*, 3> Names{"input", "output", "error"};
    for (int fd = 0; fd < 3; ++fd) {
        struct stat standard {};
        // /dev/null on a standard descriptor is no terminal of anyone's.
        if (::fstat(fd, &standard) != 0 || !S_ISCHR(standard.st_mode) ||
            standard.st_rdev != node.st_rdev || !::isatty(fd))
            continue;
        // A pseudo-terminal's number is one in each devpts instance.
        if (IsPseudoTerminal(node.st_rdev) && standard.st_dev != node.st_dev) continue;
        return std::string("the terminal serialcam's standard ") + Names[fd] + " is on";
    }
    if (controlling != 0 && node.st_rdev == controlling &&
        (!IsPseudoTerminal(node.st_rdev) || IsOwnPseudoTerminal(path)))
        return "the terminal serialcam was started from";
    return {};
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
    const std::string own = OwnTerminalAt(node, devicePath);
    if (!own.empty())
        throw SerialError(PrintableText(path) + " is " + own +
                          ", where you type and read; set raw it would take your keys, Ctrl+C "
                          "among them: give the camera's port, such as /dev/ttyUSB0");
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
