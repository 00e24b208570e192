#pragma once
// What this process holds of a port, what a wait costs it, and the ways a
// line goes away: for the tests of the port, the window and the simulator.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

/// A name for a link to a test's line, this process's own: other serial
/// programs name their lock files after a link's last part, and so does the
/// viewer for them, so two tests at once must not give their links one name.
inline QString LinkName(const QString& stem) {
    return stem + "-" + QString::number(getpid());
}

/// The lock file under a port's last name, where the viewer and most
/// serial programs look for it.
inline QString LockFileOf(const std::string& portPath) {
    return "/var/lock/LCK.." + QString::fromStdString(std::filesystem::path(portPath).filename());
}

/// A file's contents; empty when it cannot be read.
inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Runs the event loop until done() holds; false if timeoutMs passed first.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake; // so a wait for more events cannot outlast the deadline
    wake.start(20);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

/// How many descriptors of this process lead to path, also once its node
/// is gone.
inline int OpenCount(const std::string& path) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        count += target == path || target == path + " (deleted)";
    }
    return count;
}

/// Waits until the kernel's coarse clock, which stamps a node's change time,
/// is past the change time of the node at path: a node made from then on
/// has a later one. A pseudo-terminal made within the same tick of about
/// 4 ms under the same number could not be told from the one before.
inline void WaitPastChangeOf(const std::string& path) {
    struct stat node {};
    if (::stat(path.c_str(), &node) != 0) return;
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > node.st_ctim.tv_sec ||
            (now.tv_sec == node.st_ctim.tv_sec && now.tv_nsec > node.st_ctim.tv_nsec))
            return;
        ::usleep(1000);
    }
}

/// CPU time this process has used, in seconds.
inline double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

/// A descriptor, closed when it goes out of scope.
struct Fd {
    int Value = -1;
    Fd() = default;
    explicit Fd(int value) : Value(value) {}
    Fd(const Fd&) = delete;
    Fd& operator=(Fd&& other) {
        std::swap(Value, other.Value);
        return *this;
    }
    ~Fd() { Close(); }
    void Close() {
        if (Value >= 0) ::close(Value);
        Value = -1;
    }
};

/// Hangs up the terminal at path, as the kernel does to a USB serial line
/// whose adapter is pulled out. Returns 0, or the errno of the failure
/// (EPERM without CAP_SYS_ADMIN).
inline int HangUp(const std::string& path) {
    const Fd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Value < 0 || ioctl(fd.Value, TIOCVHANGUP) != 0) return errno;
    return 0;
}

/// This process's standard error, caught in a file while the capture lives.
class StderrCapture {
  public:
    StderrCapture() : file_(std::tmpfile()), saved_(::dup(2)) {
        std::fflush(stderr);
        ::dup2(fileno(file_), 2);
    }
    ~StderrCapture() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        std::fclose(file_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    /// All that was written so far.
    QString Text() const {
        std::string text;
        char chunk[4096];
        for (ssize_t n; (n = ::pread(fileno(file_), chunk, sizeof chunk,
                                     static_cast<off_t>(text.size()))) > 0;)
            text.append(chunk, static_cast<std::size_t>(n));
        return QString::fromStdString(text);
    }

  private:
    std::FILE* file_;
    int saved_;
};
