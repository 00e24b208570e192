#include "line/port/StopSignals.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> Handled{SIGTERM, SIGINT, SIGHUP};

// What the handler reads is a lock-free atomic, the only kind of shared
// state a signal handler may touch.
std::atomic<int> WriteFd{-1};
std::array<struct sigaction, Handled.size()> Previous{};
std::array<bool, Handled.size()> Installed{};

void OnSignal(int number) {
    const int savedErrno = errno; // the interrupted code may be about to read it
    const auto byte = static_cast<unsigned char>(number);
    // A full socket already holds a byte that will end the program; nothing is lost.
    if (const int fd = WriteFd.load(); fd >= 0 && ::write(fd, &byte, 1) < 0) {
    }
    errno = savedErrno;
}

} // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
    if (WriteFd.load() >= 0) throw std::logic_error("signals are already being watched");
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::system_error(errno, std::system_category(), "no socket pair for signals");
    readFd_ = fds[0];
    WriteFd = fds[1];
    notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StopSignals::OnReadable);

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int number : Handled)
        sigaddset(&action.sa_mask, number);
    action.sa_flags = SA_RESTART; // the rest of the program need not retry interrupted calls
    for (std::size_t i = 0; i < Handled.size(); ++i) {
        sigaction(Handled[i], nullptr, &Previous[i]);
        Installed[i] = Previous[i].sa_handler != SIG_IGN;
        if (Installed[i]) sigaction(Handled[i], &action, nullptr);
    }
}

StopSignals::~StopSignals() {
    for (std::size_t i = 0; i < Handled.size(); ++i)
        if (Installed[i]) sigaction(Handled[i], &Previous[i], nullptr);
    ::close(WriteFd.exchange(-1));
    ::close(readFd_);
}

void StopSignals::OnReadable() {
    unsigned char bytes[64];
    ssize_t n = 0;
    int last = 0;
    while ((n = ::read(readFd_, bytes, sizeof bytes)) > 0)
        last = bytes[n - 1];
    if (last != 0) emit Received(last);
}
