#include "line/port/Terminal.h"

#include "core/text/OpenFailure.h"
#include "core/text/PrintableText.h"
#include "core/text/SystemReason.h"
#include "line/port/GiveBackAtExit.h"
#include "line/port/PortHolder.h"
#include "line/port/PortIdentity.h"
#include "line/port/SerialLog.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace {

SerialError SettingsRefused(const std::string& path, const std::string& why) {
    return SerialError(path + " refused the settings 115200 8N1: " + why,
                       OpenFailureKind::SettingsRefused);
}

SerialError InUseBy(const std::string& path, const std::string& holder) {
    return SerialError(path + " is in use by " + holder, OpenFailureKind::Busy, holder);
}

/// Closes the descriptor unless released, so a failed open leaves nothing behind.
struct FdGuard {
    int fd;
    ~FdGuard() {
        if (fd >= 0) ::close(fd);
    }
    int Release() { return std::exchange(fd, -1); }
};

void SetRaw115200(int fd, const std::string& path) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) throw SettingsRefused(path, SystemReason(errno));
    cfmakeraw(&tio);
    // Nothing is flow control and nothing is marked, so every byte comes
    // through as sent; a break is dropped rather than read as a 0 byte.
    tio.c_iflag &= ~(IXOFF | IXANY | INPCK);
    tio.c_iflag |= IGNBRK;
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    // CLOCAL: the camera drives no carrier line, so none is waited for.
    // HUPCL stays as the port's owner left it: set, the last close drops
    // DTR, which resets many boards, and one disarmed must stay so even
    // when we end without giving the settings back.
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, B115200) != 0 || cfsetospeed(&tio, B115200) != 0 ||
        tcsetattr(fd, TCSANOW, &tio) != 0)
        throw SettingsRefused(path, SystemReason(errno));
    // tcsetattr succeeds when any part was taken, so look at what stuck.
    termios back{};
    const tcflag_t frame = CSIZE | PARENB | CSTOPB | CRTSCTS;
    if (tcgetattr(fd, &back) != 0) throw SettingsRefused(path, SystemReason(errno));
    if (cfgetispeed(&back) != B115200 || cfgetospeed(&back) != B115200 ||
        (back.c_cflag & frame) != (tio.c_cflag & frame))
        throw SettingsRefused(path, "the driver kept other values");
}

void RaiseDtrLowerRts(int fd, const std::string& path) {
    int dtr = TIOCM_DTR;
    int rts = TIOCM_RTS;
    if (ioctl(fd, TIOCMBIS, &dtr) == 0 && ioctl(fd, TIOCMBIC, &rts) == 0) return;
    // A line without modem-control lines (a pseudo-terminal) is fine.
    if (errno == ENOTTY || errno == EINVAL) return;
    throw SerialError(path + " refused to raise DTR and lower RTS: " + SystemReason(errno),
                      OpenFailureKind::SettingsRefused);
}

/// Why no one but a running program of another user can hold a terminal
/// that refuses the open as busy, and what to do about it.
std::string ExclusiveHeld(const std::string& path) {
    return path + " is in use by another user's program, or was left in exclusive mode by one "
                  "that ended (a pseudo-terminal keeps it while its other side is open): "
                  "restart the program on its other side, such as socat or ser2net, or run "
                  "serialcam on it once as root, which clears the mode when it closes";
}

} // namespace

SerialError OpenError(const std::string& devicePath, const std::string& named, int err) {
    const std::string path = PrintableText(named);
    struct stat node {};
    const bool found = ::stat(devicePath.c_str(), &node) == 0;
    if (found && S_ISSOCK(node.st_mode))
        return SerialError(path + " is a socket, not a serial port", OpenFailureKind::NotATerminal);
    if (err == ENXIO && found && S_ISCHR(node.st_mode) && node.st_rdev == makedev(5, 0))
        return SerialError("cannot open " + path +
                           ": there is no terminal of this session behind it (it was started "
                           "from none); give the camera's port, such as /dev/ttyUSB0");
    if (err == EBUSY) {
        const std::string holder =
            found ? ProgramHolding(node.st_rdev, node.st_dev) : std::string();
        return holder.empty() ? SerialError(ExclusiveHeld(path), OpenFailureKind::Busy)
                              : InUseBy(path, holder);
    }
    return SerialError(OpenFailure(path, err), OpenFailureKindOf(err));
}

Terminal::Terminal(const std::string& devicePath, const std::string& named, dev_t node, int baud)
    : portPath_(PrintableText(named)) {
    const std::string& path = portPath_;
    FdGuard fd{::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)};
    if (fd.fd < 0) throw OpenError(devicePath, path, errno);
    if (!isatty(fd.fd))
        throw SerialError(path + " is not a serial port", OpenFailureKind::NotATerminal);
    struct stat opened {};
    if (fstat(fd.fd, &opened) != 0 || opened.st_rdev != node)
        throw SerialError(path + " changed while it was opened", OpenFailureKind::Missing);
    // Root is let in whatever the mode says: one that is set already is
    // another program's, unless that program has ended.
    int exclusive = 0;
    if (ioctl(fd.fd, TIOCGEXCL, &exclusive) == 0 && exclusive) {
        const std::string holder = ProgramHolding(node, opened.st_dev);
        if (!holder.empty()) throw InUseBy(path, holder);
        qCInfo(SerialLog, "%s was left in exclusive mode by a program that ended", path.c_str());
    }
    // Looked at before exclusive mode is set, which would outlive this
    // descriptor and lock out the program that holds the port. Other serial
    // programs take this lock too, and it needs no writable lock directory.
    if (flock(fd.fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            const std::string holder = ProgramHolding(node, opened.st_dev);
            if (!holder.empty()) throw InUseBy(path, holder);
            throw SerialError(OpenFailure(path, EWOULDBLOCK), OpenFailureKind::Busy);
        }
        qCInfo(SerialLog, "%s takes no lock on its descriptor (%s)", path.c_str(),
               SystemReason(errno).c_str());
    }
    // Later opens by other users now fail with EBUSY. A terminal that will
    // not take exclusive mode still works, guarded by the locks alone. A
    // pseudo-terminal gets none: it would keep the mode after we were
    // killed, for as long as the program on its other side runs, and lock
    // out every user but root; the lock on the descriptor and the lock
    // files guard it instead.
    if (!IsPseudoTerminal(node) && ioctl(fd.fd, TIOCEXCL) != 0)
        qCInfo(SerialLog, "%s refuses exclusive mode (%s)", path.c_str(),
               SystemReason(errno).c_str());
    const std::optional<LineSettings> found = ReadLineSettings(fd.fd);
    if (!found) throw SettingsRefused(path, "its settings cannot be read");
    found_ = *found;
    SetRaw115200(fd.fd, path);
    // Set by number even at 115200, so that no input speed another program
    // left stays behind the one glibc sets.
    if (const Trouble why = SetLineSpeed(fd.fd, baud)) {
        if (baud == 115200) throw SettingsRefused(path, *why);
        throw SerialError(path + " refused the speed " + std::to_string(baud) + " baud (" + *why +
                              "): choose one its adapter makes, such as 115200, the camera's own",
                          OpenFailureKind::SettingsRefused);
    }
    RaiseDtrLowerRts(fd.fd, path);
    fd_ = fd.Release();
    GiveBackAtExit(found_);
}

Terminal::~Terminal() {
    if (fd_ < 0) return;
    ForgetTerminalAtExit(fd_);
    ::close(fd_);
}

void Terminal::GiveBackAtExit(const LineSettings& giveBack) {
    if (!GiveBackTerminalAtExit(fd_, giveBack))
        qCInfo(SerialLog, "%s would keep our settings should the program end by exit()",
               portPath_.c_str());
}

Trouble Terminal::SetSpeed(int baud) {
    return SetLineSpeed(fd_, baud);
}

void Terminal::Close(const LineSettings& giveBack) {
    if (fd_ < 0) return;
    ForgetTerminalAtExit(fd_);
    // The terminal can outlive our descriptor (a pseudo-terminal does
    // while its other side is open), and exclusive mode with it. A
    // hung-up descriptor can no longer clear it, so a terminal that
    // outlives a hang-up lets only root in until it is released.
    if (ioctl(fd_, TIOCNXCL) != 0)
        qCInfo(SerialLog, "%s keeps exclusive mode (%s)", portPath_.c_str(),
               SystemReason(errno).c_str());
    // A line that went away takes nothing more through this descriptor,
    // so only a line still there gets its settings back.
    if (const Trouble why = RestoreLineSettings(fd_, giveBack))
        qCInfo(SerialLog, "%s keeps our settings (%s)", portPath_.c_str(), why->c_str());
    ::close(fd_);
    fd_ = -1;
}
