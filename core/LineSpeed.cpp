#include "core/LineSpeed.h"

// The kernel's own termios, which glibc's <termios.h> would clash with: in
// a file of its own.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <system_error>

namespace {

/// The standard rates by their codes, which every tool reads back as set;
/// any other rate goes as BOTHER with the number itself.
struct Standard {
    int baud;
    unsigned code;
};
constexpr Standard Standards[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

unsigned CodeOf(int baud) {
    for (const Standard& s : Standards)
        if (s.baud == baud) return s.code;
    return BOTHER;
}

} // namespace

std::string SetLineSpeed(int fd, int baud) {
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0) return std::system_category().message(errno);
    const unsigned code = CodeOf(baud);
    // The input speed follows the output speed (its field left 0).
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= code;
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
