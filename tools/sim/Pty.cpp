/*
 * Opens a pseudo-terminal pair, makes it raw through the master end and writes to it until every
 * byte is taken or the line fails.
 */
#include "tools/sim/Pty.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

Pty::Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) throw std::system_error(errno, std::generic_category(), "posix_openpt");
    char name[128];
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0) {
        // Kept because close may overwrite errno before the exception is built.
        const int err = errno;
        ::close(master_);
        throw std::system_error(err, std::generic_category(), "pseudo-terminal setup");
    }
    slavePath_ = name;
    // On Linux the master's terminal attributes are the slave's.
    termios tio{};
    if (tcgetattr(master_, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(master_, TCSANOW, &tio);
    }
}

Pty::~Pty() {
    CloseMaster();
}

bool Pty::Write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // The 100 ms only bounds one wait: afterwards the write is tried again, so a full line
            // holds the caller until somebody reads.
            pollfd p{master_, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            return false;
        }
    }
    return true;
}

void Pty::CloseMaster() {
    if (master_ >= 0) ::close(master_);
    // Marks the end as closed, so the destructor does not close a descriptor number that may have
    // been reused.
    master_ = -1;
}
