"""A pseudo-terminal pair, the camera's line in the tests."""

import fcntl
import os
import pty
import struct

# The kernel's struct termios2 and its calls (asm/termbits.h, asm/ioctls.h):
# a speed by number, as pyserial sets one, which termios cannot read back.
TERMIOS2 = struct.Struct("=4IB19s2I")
TCGETS2 = 0x802C542A
TCSETS2 = 0x402C542B
CBAUD = 0o010017
BOTHER = 0o010000
IBSHIFT = 16
HUPCL = 0o002000
B115200 = 0o010002

LOCK_DIR = "/var/lock"


def new_pty():
    """A pseudo-terminal: (master descriptor, slave path); the slave is not kept open."""
    master, slave_fd = pty.openpty()
    slave = os.ttyname(slave_fd)
    os.close(slave_fd)
    return master, slave


def settings_of(fd):
    """The terminal's termios2, as bytes."""
    return fcntl.ioctl(fd, TCGETS2, bytes(TERMIOS2.size))


def fields_of(fd):
    """The terminal's termios2 as (iflag, oflag, cflag, lflag, line, cc, ispeed, ospeed)."""
    return TERMIOS2.unpack(settings_of(fd))


def set_as_owner(fd, baud):
    """Sets both speeds to baud by number and clears HUPCL, as the port's owner
    may have left them; the rest stays. A viewer must give them back so."""
    iflag, oflag, cflag, lflag, line, cc, _, _ = fields_of(fd)
    cflag &= ~(CBAUD | (CBAUD << IBSHIFT) | HUPCL)
    cflag |= BOTHER | (BOTHER << IBSHIFT)
    fcntl.ioctl(fd, TCSETS2, TERMIOS2.pack(iflag, oflag, cflag, lflag, line, cc, baud, baud))


def locks_of(pid):
    """The lock files that name pid as their holder, by path. Looked for by
    the pid, not by a port's name: a closed line's number, and the name of
    its lock with it, may go to another program at once."""
    found = []
    for name in os.listdir(LOCK_DIR):
        try:
            with open(os.path.join(LOCK_DIR, name)) as f:
                if name.startswith("LCK..") and f.read().strip() == str(pid):
                    found.append(os.path.join(LOCK_DIR, name))
        except OSError:
            pass
    return found
