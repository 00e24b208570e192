/*
 * Speeds are read and set through the kernel's termios2 ioctls; setting starts from the terminal's
 * current state, so its other modes are written back as read.
 */
#include "tests/support/KernelTermios.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

KernelSpeeds ReadKernelSpeeds(int fd) {
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0) return {};
    return {tio.c_cflag & CBAUD, (tio.c_cflag >> IBSHIFT) & CBAUD, tio.c_ospeed, tio.c_ispeed};
}

unsigned SpeedCode(int baud) {
    switch (baud) {
    case 9600:
        return B9600;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return BOTHER;
    }
}

bool SetKernelSpeeds(int fd, int input, int output) {
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0) return false;
    // Both old codes are cleared first, since OR-ing new bits onto them would blend two codes.
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= SpeedCode(output) | (SpeedCode(input) << IBSHIFT);
    // A rate coded BOTHER, say 12345, is told only by these numeric fields.
    tio.c_ispeed = static_cast<speed_t>(input);
    tio.c_ospeed = static_cast<speed_t>(output);
    return ioctl(fd, TCSETS2, &tio) == 0;
}
