#include "reception/SerialPort.h"

#include <QSocketNotifier>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr const char* LockDir = "/var/lock";
constexpr std::size_t FirstBufferSize = 64 * 1024; // well over the 8196 bytes a read must hold
// One Input() stops here even if a fast writer keeps the line full, so the
// event loop gets its turn; the rest waits for the next notification.
constexpr std::size_t MaxInput = 1024 * 1024;

std::string Reason(int err) {
    return std::system_category().message(err);
}

std::string OpenFailure(const std::string& path, int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
        return "cannot open " + path + ": no such device; is the camera plugged in?";
    case EACCES:
    case EPERM:
        return "permission denied on " + path +
               ": add your user to the dialout group and log in again";
    case EBUSY: // another program holds it in exclusive mode
        return path + " is in use by another program";
    case EISDIR:
        return path + " is not a serial port";
    default:
        return "cannot open " + path + ": " + Reason(err);
    }
}

SerialError SettingsRefused(const std::string& path, const std::string& why) {
    return SerialError(path + " refused the settings 115200 8N1: " + why);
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
    if (tcgetattr(fd, &tio) != 0) throw SettingsRefused(path, Reason(errno));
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
        throw SettingsRefused(path, Reason(errno));
    // tcsetattr succeeds when any part was taken, so look at what stuck.
    termios back{};
    const tcflag_t frame = CSIZE | PARENB | CSTOPB | CRTSCTS;
    if (tcgetattr(fd, &back) != 0) throw SettingsRefused(path, Reason(errno));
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
    throw SerialError(path + " refused to raise DTR and lower RTS: " + Reason(errno));
}

/// Opens and sets up the terminal; returns its descriptor.
int OpenRaw(const std::string& path) {
    FdGuard fd{::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)};
    if (fd.fd < 0) throw SerialError(OpenFailure(path, errno));
    if (!isatty(fd.fd)) throw SerialError(path + " is not a serial port");
    // Later opens by other users now fail with EBUSY. A terminal that will
    // not take exclusive mode still works, guarded by the lock file alone.
    ioctl(fd.fd, TIOCEXCL);
    SetRaw115200(fd.fd, path);
    RaiseDtrLowerRts(fd.fd, path);
    return fd.Release();
}

std::string LockPathFor(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return std::string(LockDir) + "/LCK.." +
           path.substr(slash == std::string::npos ? 0 : slash + 1);
}

/// The pid a lock file names, or 0 when it names none (or is gone).
pid_t LockOwner(const std::string& lockPath) {
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return 0;
    char text[32];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    text[n] = '\0';
    const long pid = std::strtol(text, nullptr, 10);
    return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

bool Alive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

SerialPort::SerialPort(QObject* parent) : QObject(parent), buffer_(FirstBufferSize) {}

SerialPort::~SerialPort() {
    Close();
}

void SerialPort::Open(const std::string& path) {
    Close();
    LockOrThrow(path);
    try {
        fd_ = OpenRaw(path);
    } catch (...) {
        ReleaseLock();
        throw;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SerialPort::OnReadable);
}

void SerialPort::Close() {
    StopWatching();
    if (fd_ >= 0) {
        // The terminal can outlive our descriptor (a pseudo-terminal does
        // while its other side is open), and exclusive mode with it.
        ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
    fd_ = -1;
    ReleaseLock();
}

std::span<const std::uint8_t> SerialPort::Input() {
    if (!notifier_) return {}; // closed, or the line is gone: never read again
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
            // side of a pseudo-terminal closed; both stay so for ever. The
            // report waits for the event loop: we are inside its handler.
            StopWatching();
            QMetaObject::invokeMethod(
                this, [this] { emit OnComm(CommEvLineDropped); }, Qt::QueuedConnection);
            break;
        }
    }
    return {buffer_.data(), count};
}

void SerialPort::OnReadable() {
    // A dead line polls readable for ever while reads give nothing; the
    // handler would be called in a tight loop. Look before raising anything.
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) return; // interrupted: the notifier fires again
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        StopWatching();
        emit OnComm(CommEvLineDropped);
    } else if (p.revents & POLLIN) {
        emit OnComm(CommEvReceive);
    }
}

void SerialPort::StopWatching() {
    if (!notifier_) return;
    notifier_->setEnabled(false);
    notifier_->deleteLater(); // we may be inside its own signal
    notifier_ = nullptr;
}

void SerialPort::LockOrThrow(const std::string& path) {
    const std::string lockPath = LockPathFor(path);
    // The pid is written to a file of our own and then linked into place,
    // so whoever finds the lock finds it complete.
    std::string tmpPath = std::string(LockDir) + "/LTMP.XXXXXX";
    const int tmp = mkostemp(tmpPath.data(), O_CLOEXEC);
    if (tmp < 0) return; // no writable lock directory: exclusive mode still guards the port
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
    const bool written = ::write(tmp, text, length) == length && fchmod(tmp, 0644) == 0;
    ::close(tmp);
    for (int attempt = 0; written && attempt < 3; ++attempt) {
        if (::link(tmpPath.c_str(), lockPath.c_str()) == 0) {
            lockPath_ = lockPath;
            break;
        }
        if (errno != EEXIST) break; // links not supported there: go on without a lock
        const pid_t owner = LockOwner(lockPath);
        if (owner > 0 && Alive(owner)) {
            ::unlink(tmpPath.c_str());
            throw SerialError(path + " is in use by another program (pid " + std::to_string(owner) +
                              ")");
        }
        ::unlink(lockPath.c_str()); // left behind by a program that has ended
    }
    ::unlink(tmpPath.c_str());
}

void SerialPort::ReleaseLock() {
    if (lockPath_.empty()) return;
    ::unlink(lockPath_.c_str());
    lockPath_.clear();
}
