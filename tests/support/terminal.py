"""A pseudo-terminal pair, the camera's line in the tests."""

import os
import pty


def new_pty():
    """A pseudo-terminal: (master descriptor, slave path); the slave is not kept open."""
    master, slave_fd = pty.openpty()
    slave = os.ttyname(slave_fd)
    os.close(slave_fd)
    return master, slave
