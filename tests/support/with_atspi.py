#!/usr/bin/env python3
"""Runs a test program as a screen reader's desktop has it: on a virtual X
display of its own, in a private D-Bus session with the AT-SPI bus, Qt's
accessibility on. The program finds the reader of the tree (atspi_tree.py,
with a Python that has pyatspi) in SERIALCAM_ATSPI_READER. Skips (exit 77)
where a piece is not installed.

  with_atspi.py PROGRAM [ARGUMENTS...]
"""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import time

# The helpers in tests/support, wherever this is run from.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from support.run import skip, stop
from support.xdisplay import Display

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
READER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_tree.py")


def python_with_pyatspi():
    """A Python that can import pyatspi (Debian's python3-pyatspi is the system one's), or None."""
    for python in dict.fromkeys([sys.executable, "/usr/bin/python3"]):
        if python and os.path.exists(python) and subprocess.call(
                [python, "-c", "import pyatspi"], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL) == 0:
            return python
    return None


def become_subreaper():
    """What the AT-SPI bus starts is orphaned when the bus ends: it becomes
    ours to reap, not a zombie left to a container's init."""
    PR_SET_CHILD_SUBREAPER = 36
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def reap_orphans(seconds=5):
    """Waits for every process of ours that is left, ending those that stay."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            if time.monotonic() > deadline:
                for child in children():
                    os.kill(child, signal.SIGKILL)
            time.sleep(0.05)


def children():
    """The pids whose parent is this process."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    if int(stat.read().rsplit(")", 1)[1].split()[1]) == os.getpid():
                        found.append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    return found


def main():
    for needed in ("Xvfb", "dbus-daemon"):
        if not shutil.which(needed):
            skip("%s is not installed" % needed)
    if not os.access(BUS_LAUNCHER, os.X_OK):
        skip("at-spi2-core is not installed (no %s)" % BUS_LAUNCHER)
    python = python_with_pyatspi()
    if python is None:
        skip("python3-pyatspi is not installed")
    become_subreaper()
    session = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    launcher = None
    display = None
    try:
        address = session.stdout.readline().strip()
        if not address:
            skip("no D-Bus session could be started")
        display = Display()
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address, DISPLAY=display.name,
                   QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   SERIALCAM_ATSPI_READER="%s %s" % (python, READER))
        env.pop("WAYLAND_DISPLAY", None)
        # Its own process group: the AT-SPI bus and registry it starts end with it.
        launcher = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"], env=env,
                                    stderr=subprocess.DEVNULL, start_new_session=True)
        return subprocess.call(sys.argv[1:], env=env)
    finally:
        if launcher is not None:
            if launcher.poll() is None:
                os.killpg(launcher.pid, signal.SIGTERM)
            launcher.wait()
        stop(session)
        if display is not None:
            display.close()
        reap_orphans()


if __name__ == "__main__":
    sys.exit(main())
