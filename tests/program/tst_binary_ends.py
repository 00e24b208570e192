#!/usr/bin/env python3
"""The real serialcam binary on a virtual X display (Xvfb), ended each way a
program without a crash ends: its window closed, a signal, the X server
killed under it, its connection to the server killed (as xkill does), its
window destroyed by another client. Each time the port, a pseudo-terminal
whose owner left it at a speed with no code (250000, set through termios2 as
pyserial sets it) and with HUPCL cleared, gets every setting back byte for
byte, its lock files are gone, and nothing holds it any more. While it is
open, the owner's HUPCL stays cleared. Every run gets a PORT of this test's
own. Skips (exit 77) without Xvfb.

  tst_binary_ends.py SERIALCAM
"""

import ctypes
import fcntl
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile

# The helpers in tests/support, wherever this is run from.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from support.run import SKIP, wait_for
from support.terminal import new_pty
from support.xdisplay import Display

LOCK_DIR = "/var/lock"

# The kernel's struct termios2 and its calls (asm/termbits.h, asm/ioctls.h).
TERMIOS2 = struct.Struct("=4IB19s2I")
TCGETS2 = 0x802C542A
TCSETS2 = 0x402C542B
CBAUD = 0o010017
BOTHER = 0o010000
IBSHIFT = 16
HUPCL = 0o002000
B115200 = 0o010002
TIOCVHANGUP = 0x5437  # what the kernel does to the line of a USB adapter pulled out


def settings_of(fd):
    """The terminal's termios2, as bytes."""
    return fcntl.ioctl(fd, TCGETS2, bytes(TERMIOS2.size))


def fields_of(fd):
    """The terminal's termios2 as (iflag, oflag, cflag, lflag, line, cc, ispeed, ospeed)."""
    return TERMIOS2.unpack(settings_of(fd))


def set_as_owner(fd, baud):
    """Sets both speeds to baud by number and clears HUPCL, as the port's owner
    may have; the rest stays."""
    iflag, oflag, cflag, lflag, line, cc, _, _ = fields_of(fd)
    cflag &= ~(CBAUD | (CBAUD << IBSHIFT) | HUPCL)
    cflag |= BOTHER | (BOTHER << IBSHIFT)
    fcntl.ioctl(fd, TCSETS2, TERMIOS2.pack(iflag, oflag, cflag, lflag, line, cc, baud, baud))


def holders(path):
    """The pids, other than this test's, that have the terminal at path open.
    Told by the device, not the name: a program that runs beside this test
    with a devpts instance of its own has a /dev/pts/0 of its own too."""
    device = os.stat(path)
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        if int(pid) == os.getpid():
            continue
        try:
            fds = os.listdir("/proc/%s/fd" % pid)
        except OSError:
            continue
        for fd in fds:
            try:
                # The name first: a stat of every descriptor could wait on a
                # network filesystem.
                if os.readlink("/proc/%s/fd/%s" % (pid, fd)) != path:
                    continue
                held = os.stat("/proc/%s/fd/%s" % (pid, fd))
                if (held.st_dev, held.st_rdev) == (device.st_dev, device.st_rdev):
                    found.append(int(pid))
                    break
            except OSError:
                pass
    return found


def locks_of(pid):
    """The lock files that name pid as their holder."""
    found = []
    for name in os.listdir(LOCK_DIR):
        try:
            with open(os.path.join(LOCK_DIR, name)) as f:
                if name.startswith("LCK..") and f.read().strip() == str(pid):
                    found.append(os.path.join(LOCK_DIR, name))
        except OSError:
            pass
    return found


def hang_up(slave, said):
    """Hangs the line up and waits until the viewer has it back, as it does a
    replugged adapter; None when done, else why not."""
    fd = os.open(slave, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        fcntl.ioctl(fd, TIOCVHANGUP)
    except PermissionError:
        return "hanging up a line takes CAP_SYS_ADMIN"
    finally:
        os.close(fd)
    if not wait_for(lambda: "%s is back" % slave in said(), 10):
        return "the line did not come back after the hang-up: %r" % said()
    return None


def close_window(display, window):
    display.ask_to_close(window)


def send_sigterm(display, window, viewer):
    viewer.send_signal(signal.SIGTERM)


def kill_server(display, window, viewer):
    display.server.kill()
    display.server.wait()


def kill_client(display, window, viewer):
    """What xkill does: the server closes the connection of the window's client."""
    display.x11.XKillClient.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    display.x11.XKillClient(display.dpy, window)
    display.x11.XFlush(display.dpy)


def destroy_window(display, window, viewer):
    """Another client destroys the window, which leaves Qt with none to close."""
    display.x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    display.x11.XDestroyWindow(display.dpy, window)
    display.x11.XFlush(display.dpy)


# (what, how it is ended, the exit code wanted, whether the line is hung up
# and back first: the settings then given back are still the first open's)
ENDS = [
    ("window closed", lambda d, w, v: close_window(d, w), 0, False),
    ("SIGTERM", send_sigterm, 0, False),
    # Qt says "The X11 connection broke" and calls exit(1) itself.
    ("X server killed", kill_server, 1, False),
    ("X server killed after a hang-up", kill_server, 1, True),
    ("connection killed", kill_client, 1, False),
    ("window destroyed", destroy_window, 0, False),
]


def check_end(serialcam, what, end, wanted, hang_up_first, failures, notes):
    display = Display()
    master, slave = new_pty()
    viewer = None
    err_file = tempfile.TemporaryFile()

    def said():
        err_file.seek(0)
        return err_file.read().decode(errors="replace")

    try:
        set_as_owner(master, 250000)
        before = settings_of(master)
        if fields_of(master)[6:] != (250000, 250000):
            failures.append("%s: the pseudo-terminal does not keep 250000 baud" % what)
            return
        env = dict(os.environ, DISPLAY=display.name, QT_QPA_PLATFORM="xcb")
        env.pop("WAYLAND_DISPLAY", None)
        viewer = subprocess.Popen([serialcam, slave], env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=err_file,
                                  preexec_fn=lambda: signal.signal(signal.SIGTERM, signal.SIG_DFL))
        window = display.wait_for_window("Form1", process=viewer)
        if window is None:
            failures.append("%s: Form1 did not appear (exit %r): %r" % (what, viewer.poll(), said()))
            return
        cflag = fields_of(master)[2]
        if cflag & CBAUD != B115200:
            failures.append("%s: the line was not set to 115200 baud while open" % what)
        if cflag & HUPCL:
            failures.append("%s: HUPCL set while open, which its owner had cleared" % what)
        if os.access(LOCK_DIR, os.W_OK) and not locks_of(viewer.pid):
            failures.append("%s: no lock file while the port is open" % what)
        if hang_up_first:
            why_not = hang_up(slave, said)
            if why_not:
                notes.append("%s: %s; not tried" % (what, why_not))
                return
        end(display, window, viewer)
        try:
            viewer.wait(timeout=10)
        except subprocess.TimeoutExpired:
            failures.append("%s: serialcam did not end" % what)
            return
        if viewer.returncode != wanted:
            failures.append("%s: exit %d, wanted %d; stderr %r" % (what, viewer.returncode, wanted, said()))
        after = settings_of(master)
        if after != before:
            failures.append("%s: settings %r given back, the owner's were %r"
                            % (what, TERMIOS2.unpack(after), TERMIOS2.unpack(before)))
        for left in locks_of(viewer.pid):
            failures.append("%s: %s left behind" % (what, left))
            os.unlink(left)
        if holders(slave):
            failures.append("%s: %s still held by %r" % (what, slave, holders(slave)))
    finally:
        if viewer and viewer.poll() is None:
            viewer.kill()
            viewer.wait()
        os.close(master)
        err_file.close()
        if display.server.poll() is not None:
            # Its connection is broken: Xlib would end this test on the first
            # request. What the server left is cleared all the same.
            display.x11.XCloseDisplay = lambda dpy: None
        display.close()


def main():
    serialcam = sys.argv[1]
    if not shutil.which("Xvfb"):
        print("SKIP: Xvfb is not installed")
        return SKIP
    failures = []
    notes = []
    for what, end, wanted, hang_up_first in ENDS:
        check_end(serialcam, what, end, wanted, hang_up_first, failures, notes)
    for note in notes:
        print(note)
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        return 1
    print("PASS: " + ", ".join(what for what, _, _, _ in ENDS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
