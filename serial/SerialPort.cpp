#include "serial/SerialPort.h"

#include "core/OpenFailure.h"
#include "core/SystemReason.h"
#include "core/LineSpeed.h"
#include "serial/PortHolder.h"
#include "serial/SerialLog.h"
#include "serial/TerminalDevices.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::size_t FirstBufferSize = 64 * 1024; // well over the 8196 bytes a read must hold
// One Input() stops here even if a fast writer keeps the line full, so the
// event loop gets its turn; the rest waits for the next notification.
constexpr std::size_t MaxInput = 1024 * 1024;

SerialError SettingsRefused(const std::string& path, const std::string& why) {
    return SerialError(path + " refused the settings 115200 8N1: " + why);
}

/// A speed other than the camera's, set over the settings made for it.
void SetSpeed(int fd, const std::string& path, int baud) {
    const std::string why = SetLineSpeed(fd, baud);
    if (!why.empty())
        throw SerialError(path + " refused the speed " + std::to_string(baud) + " baud (" + why +
                          "): choose one its adapter makes, such as 115200, the camera's own");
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
    // CLOCAL: the camera drives no carrier line, so none is waited for;
    // HUPCL: DTR falls when we let go of the port.
    tio.c_cflag |= CS8 | CREAD | CLOCAL | HUPCL;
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
    throw SerialError(path + " refused to raise DTR and lower RTS: " + SystemReason(errno));
}

/// Why no one but a running program of another user can hold a terminal
/// that refuses the open as busy, and what to do about it.
std::string ExclusiveHeld(const std::string& path) {
    return path + " is in use by another user's program, or was left in exclusive mode by one "
                  "that ended (a pseudo-terminal keeps it while its other side is open): "
                  "restart the program on its other side, such as socat or ser2net, or run "
                  "serialcam on it once as root, which clears the mode when it closes";
}

/// The sentence for a failed open of devicePath, named path by the user.
std::string CannotOpen(const std::string& devicePath, const std::string& path, int err) {
    struct stat node {};
    const bool found = ::stat(devicePath.c_str(), &node) == 0;
    if (found && S_ISSOCK(node.st_mode)) return path + " is a socket, not a serial port";
    if (err == ENXIO && found && S_ISCHR(node.st_mode) && node.st_rdev == makedev(5, 0))
        return "cannot open " + path +
               ": there is no terminal of this session behind it (it was started from none); "
               "give the camera's port, such as /dev/ttyUSB0";
    if (err == EBUSY) {
        const std::string holder = found ? ProgramHolding(node.st_rdev) : std::string();
        return holder.empty() ? ExclusiveHeld(path) : path + " is in use by " + holder;
    }
    return OpenFailure(path, err);
}

/// Opens and sets up the terminal at devicePath, which must be the node
/// that was, and returns its descriptor, with its settings before ours in
/// given when asked for. path is the port as the user named it, for the
/// messages.
int OpenRaw(const std::string& devicePath, const std::string& path, dev_t node, termios* given,
            int baud) {
    FdGuard fd{::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)};
    if (fd.fd < 0) throw SerialError(CannotOpen(devicePath, path, errno));
    if (!isatty(fd.fd)) throw SerialError(path + " is not a serial port");
    struct stat opened {};
    if (fstat(fd.fd, &opened) != 0 || opened.st_rdev != node)
        throw SerialError(path + " changed while it was opened");
    // Root is let in whatever the mode says: one that is set already is
    // another program's, unless that program has ended.
    int exclusive = 0;
    if (ioctl(fd.fd, TIOCGEXCL, &exclusive) == 0 && exclusive) {
        const std::string holder = ProgramHolding(node);
        if (!holder.empty()) throw SerialError(path + " is in use by " + holder);
        qCInfo(SerialLog, "%s was left in exclusive mode by a program that ended", path.c_str());
    }
    // Looked at before exclusive mode is set, which would outlive this
    // descriptor and lock out the program that holds the port. Other serial
    // programs take this lock too, and it needs no writable lock directory.
    if (flock(fd.fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            const std::string holder = ProgramHolding(node);
            throw SerialError(holder.empty() ? OpenFailure(path, EWOULDBLOCK)
                                             : path + " is in use by " + holder);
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
    if (given && tcgetattr(fd.fd, given) != 0) throw SettingsRefused(path, SystemReason(errno));
    SetRaw115200(fd.fd, path);
    if (baud != 115200) SetSpeed(fd.fd, path, baud);
    RaiseDtrLowerRts(fd.fd, path);
    return fd.Release();
}

/// The device a path leads to, with every symlink followed: what udev's
/// by-id links point at, and what other programs name their lock after.
std::string DeviceOf(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                               &std::free);
    if (!resolved) throw SerialError(OpenFailure(path, errno));
    return resolved.get();
}

} // namespace

SerialPort::SerialPort(QObject* parent) : QObject(parent), buffer_(FirstBufferSize) {
    retry_.setInterval(RetryInterval);
    connect(&retry_, &QTimer::timeout, this, &SerialPort::Retry);
    // A pause is timed to the millisecond, ending shortly before bytes are due.
    pause_.setSingleShot(true);
    pause_.setTimerType(Qt::PreciseTimer);
    connect(&pause_, &QTimer::timeout, this, &SerialPort::Resume);
}

SerialPort::~SerialPort() {
    Close();
}

void SerialPort::Open(const std::string& path, int baud) {
    Close();
    baud_ = baud;
    const std::string device = DeviceOf(path);
    RefuseSystemTerminal(path, device);
    OpenLine(path, device, true);
    path_ = path;
}

void SerialPort::Close() {
    retry_.stop();
    CloseLine();
    path_.clear();
}

void SerialPort::OpenLine(const std::string& path, const std::string& device, bool readSettings) {
    const std::optional<PortIdentity> identity = IdentifyPort(device, sysRoot_);
    if (!identity) throw SerialError(CannotOpen(device, path, errno));
    lock_.emplace(device, path);
    try {
        fd_ = OpenRaw(device, path, identity->Node, readSettings ? &given_ : nullptr, baud_);
    } catch (...) {
        lock_.reset();
        throw;
    }
    device_ = device;
    identity_ = *identity;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SerialPort::OnReadable);
    qCInfo(SerialLog, "%s open as %s, lock file %s", path.c_str(), device.c_str(),
           lock_->Path().empty() ? "none" : lock_->Path().c_str());
}

void SerialPort::CloseLine() {
    StopWatching();
    if (fd_ >= 0) {
        // The terminal can outlive our descriptor (a pseudo-terminal does
        // while its other side is open), and exclusive mode with it. A
        // hung-up descriptor can no longer clear it, so a terminal that
        // outlives a hang-up lets only root in until it is released.
        if (ioctl(fd_, TIOCNXCL) != 0)
            qCInfo(SerialLog, "%s keeps exclusive mode (%s)", path_.c_str(),
                   SystemReason(errno).c_str());
        // A line that went away takes nothing more through this descriptor,
        // so only a line still there gets its settings back.
        if (tcsetattr(fd_, TCSANOW, &given_) != 0)
            qCInfo(SerialLog, "%s keeps our settings (%s)", path_.c_str(),
                   SystemReason(errno).c_str());
        ::close(fd_);
    }
    fd_ = -1;
    lock_.reset();
}

void SerialPort::LineLost(const std::string& why, bool fromRead) {
    qCInfo(SerialLog, "%s went away (%s); trying it again every %d ms", path_.c_str(), why.c_str(),
           static_cast<int>(RetryInterval.count()));
    // Nothing more comes from this descriptor, and the device behind the
    // path may be another one when it is back: let both go now, so the
    // port is free for whoever takes it meanwhile.
    CloseLine();
    retry_.start();
    if (fromRead) {
        // We are inside the receive handler: the report waits for the event loop.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (Waiting()) emit OnComm(CommEvLineDropped);
            },
            Qt::QueuedConnection);
    } else {
        emit OnComm(CommEvLineDropped);
    }
}

void SerialPort::Retry() {
    try {
        // A link pointed at another device names that one now; the name it
        // led to before must lead to the same line again.
        const std::string device = DeviceOf(path_);
        const bool followed = device != device_;
        if (!followed) {
            const std::optional<PortIdentity> now = IdentifyPort(device, sysRoot_);
            if (now && !SameLine(identity_, *now)) {
                if (!other_ || !SameLine(*other_, *now)) {
                    other_ = now;
                    emit OtherDevice(path_ + " now leads to another device, not the camera's (" +
                                     now->What + "): left alone; still waiting for the camera");
                }
                return;
            }
        }
        // The settings to give back are the line's own from the first
        // open, not ours that a line hung up and back may still have.
        OpenLine(path_, device, followed);
    } catch (const SerialError& e) {
        // Gone, not yet allowed to us, or taken by another program: all
        // the same, we look again at the next tick.
        qCInfo(SerialLog, "%s not back yet: %s", path_.c_str(), e.what());
        return;
    }
    other_.reset();
    retry_.stop();
    emit OnComm(CommEvLineBack);
}

std::span<const std::uint8_t> SerialPort::Input() {
    if (!notifier_) return {}; // closed, or the line is gone
    std::size_t count = 0;
    for (;;) {
        if (count == buffer_.size()) {
            if (count >= MaxInput) break;
            buffer_.resize(2 * count);
        }
        const ssize_t n = ::read(fd_, buffer_.data() + count, buffer_.size() - count);
        if (n > 0) {
            count += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            // 0 is a hung-up line (a USB adapter pulled out), EIO the other
            // side of a pseudo-terminal closed; both stay so for ever.
            LineLost(n == 0 ? "a read gave end-of-file" : "a read failed: " + SystemReason(errno),
                     true);
            break;
        }
    }
    lastInput_ = count;
    lastInputAt_ = ListenSchedule::Clock::now();
    return {buffer_.data(), count};
}

bool SerialPort::Listening() const {
    return notifier_ && notifier_->isEnabled();
}

void SerialPort::ListenAfter(const DecoderState& decoder) {
    if (!Listening()) return; // closed, gone, or already paused
    const std::chrono::milliseconds pause =
        schedule_.After(decoder, lastInput_, lastInputAt_, baud_);
    if (pause.count() <= 0) return;
    // Timed from the read, not from now: decoding and drawing took some of it.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        lastInputAt_ + pause - ListenSchedule::Clock::now());
    if (left.count() <= 0) return;
    notifier_->setEnabled(false);
    pause_.start(left);
}

void SerialPort::Resume() {
    if (!notifier_) return;
    schedule_.Resumed(ListenSchedule::Clock::now());
    notifier_->setEnabled(true);
    // What came meanwhile, or a hang-up, is taken now rather than on the
    // event loop's next round, which would wake it once more.
    OnReadable();
}

void SerialPort::OnReadable() {
    // A dead line polls readable for ever while reads give nothing; the
    // handler would be called in a tight loop. Look before raising anything.
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) return; // interrupted: the notifier fires again
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        LineLost(p.revents & POLLHUP ? "poll reports a hang-up" : "poll reports an error", false);
    } else if (p.revents & POLLIN) {
        emit OnComm(CommEvReceive);
    }
}

void SerialPort::StopWatching() {
    pause_.stop();
    schedule_.Reset(); // whatever comes next may be another sender
    if (!notifier_) return;
    notifier_->setEnabled(false);
    notifier_->deleteLater(); // we may be inside its own signal
    notifier_ = nullptr;
}
