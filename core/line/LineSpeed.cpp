#include "core/line/LineSpeed.h"

// The kernel's own termios, which glibc's <termios.h> would clash with: in
// a file of its own.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

static_assert(sizeof(termios2) == sizeof(LineSettings::Kernel));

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

std::string Reason() {
    return std::system_category().message(errno);
}

} // namespace

Trouble SetLineSpeed(int fd, int baud) {
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0) return Reason();
    const unsigned code = CodeOf(baud);
    // Both speeds by name: input bits another program left would otherwise
    // split the line's speeds, and glibc's own setters never touch them.
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= code | (code << IBSHIFT);
    tio.c_ispeed = static_cast<speed_t>(baud);
    tio.c_ospeed = static_cast<speed_t>(baud);
    if (ioctl(fd, TCSETS2, &tio) != 0) return Reason();
    // A driver rounds to the rates it can make and keeps the nearest.
    const std::optional<LineSpeeds> kept = ReadLineSpeeds(fd);
    if (!kept) return Reason();
    if (kept->Output != baud) return "the driver keeps " + std::to_string(kept->Output) + " baud";
    if (kept->Input != baud)
        return "the driver keeps " + std::to_string(kept->Input) + " baud for input";
    return std::nullopt;
}

std::optional<LineSpeeds> ReadLineSpeeds(int fd) {
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0) return std::nullopt;
    return LineSpeeds{static_cast<int>(tio.c_ispeed), static_cast<int>(tio.c_ospeed)};
}

std::optional<LineSettings> ReadLineSettings(int fd) {
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0) return std::nullopt;
    LineSettings settings;
    std::memcpy(settings.Kernel.data(), &tio, sizeof tio);
    return settings;
}

Trouble RestoreLineSettings(int fd, const LineSettings& settings) {
    termios2 tio{};
    std::memcpy(&tio, settings.Kernel.data(), sizeof tio);
    if (ioctl(fd, TCSETS2, &tio) != 0) return Reason();
    return std::nullopt;
}
