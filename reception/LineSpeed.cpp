#include "reception/LineSpeed.h"

// The kernel's own termios, which glibc's <termios.h> would clash with: in
// a file of its own.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <system_error>

std::string SetLineSpeed(int fd, int baud) {
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0) return std::system_category().message(errno);
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = static_cast<speed_t>(baud);
    tio.c_ospeed = static_cast<speed_t>(baud);
    if (ioctl(fd, TCSETS2, &tio) != 0) return std::system_category().message(errno);
    // A driver rounds to the rates it can make and keeps the nearest.
    const int kept = ReadLineSpeed(fd);
    if (kept != baud) return "the driver keeps " + std::to_string(kept) + " baud";
    return {};
}

int ReadLineSpeed(int fd) {
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0) return -1;
    return static_cast<int>(tio.c_ospeed);
}
