#!/usr/bin/env python3
"""The real serialcam binary on a virtual X display (Xvfb), ended each way a
program ends: its window closed, SIGTERM, the X server killed under it, its
connection to the server killed (as xkill does), its window destroyed by
another client, every other signal whose default ends a program (a crash's
among them, each ending it with that signal as before), SIGKILL, and its
Wayland compositor killed (Qt then ends it with _exit()): those two leave the
giving back to its watcher process. Each time the port, a
pseudo-terminal whose owner left it at a speed with no code (250000, set
through termios2 as pyserial sets it) and with HUPCL cleared, gets every
setting back byte for byte, its lock files are gone, nothing holds it any
more, and the watcher has ended. While it is open, the owner's HUPCL stays
cleared, and the watcher holds no descriptor of the port and sleeps. Every
run gets a PORT of this test's own. Skips (exit 77) without Xvfb.

  tst_binary_ends.py SERIALCAM
"""

import ctypes
import fcntl
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The helpers in tests/support, wherever this is run from.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from support.run import SKIP, wait_for
from support.terminal import (B115200, CBAUD, HUPCL, LOCK_DIR, TERMIOS2, fields_of, locks_of,
                              new_pty, set_as_owner, settings_of)
from support.weston import Weston
from support.xdisplay import Display

TIOCVHANGUP = 0x5437  # what the kernel does to the line of a USB adapter pulled out


def holders(path):
    """The pids, other than this test's, that have the node at path open: told
    by device, since other tests' pseudo-terminals in devpts instances of
    their own show the same paths."""
    node = os.stat(path)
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
                st = os.stat("/proc/%s/fd/%s" % (pid, fd))
            except OSError:
                continue
            if (st.st_dev, st.st_ino, st.st_rdev) == (node.st_dev, node.st_ino, node.st_rdev):
                found.append(int(pid))
                break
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


def sender_of(number):
    """An end by the signal number, sent by another program."""
    return lambda display, window, viewer: viewer.send_signal(number)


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
# Each ends it as before, the exit status saying so (a negative return code
# is Python's for a process ended by that signal).
ENDS += [(signal.Signals(number).name, sender_of(number), -number, False)
         for number in (signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM,
                        signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU, signal.SIGXFSZ,
                        signal.SIGPWR, signal.SIGIO, signal.SIGSYS, signal.SIGTRAP,
                        signal.SIGSEGV, signal.SIGABRT, signal.SIGBUS, signal.SIGFPE,
                        signal.SIGILL)]
ENDS += [("SIGRTMIN+3", sender_of(signal.SIGRTMIN + 3), -(signal.SIGRTMIN + 3), False),
         # Nothing of the viewer runs: its watcher gives the port back.
         ("SIGKILL", sender_of(signal.SIGKILL), -signal.SIGKILL, False),
         ("SIGKILL after a hang-up", sender_of(signal.SIGKILL), -signal.SIGKILL, True)]

PR_SET_CHILD_SUBREAPER = 36

# A sanitizer's handler takes these crashes over after the port is given
# back: it reports them and aborts.
SANITIZER_ENDS = (-signal.SIGSEGV, -signal.SIGBUS, -signal.SIGFPE)


def sanitized(binary):
    """Whether binary was built with AddressSanitizer."""
    with open(binary, "rb") as f:
        return b"__asan_init" in f.read()


def watcher_of(pid):
    """The pid of the watcher process the viewer pid started, or None."""
    for child in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % child) as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        if parent == pid and name == "serialcam-watch":
            return int(child)
    return None


def switches_of(pid):
    """How often the process pid has been switched to and from."""
    with open("/proc/%d/status" % pid) as f:
        return sum(int(line.split()[1]) for line in f if "ctxt_switches" in line)


def check_watcher(watcher, slave, what, failures):
    """While the viewer runs, its watcher holds no descriptor of the port
    and is not woken."""
    if watcher is None:
        failures.append("%s: no watcher process beside the viewer" % what)
        return
    targets = []
    for fd in os.listdir("/proc/%d/fd" % watcher):
        try:
            targets.append(os.readlink("/proc/%d/fd/%s" % (watcher, fd)))
        except OSError:
            pass
    if slave in targets or any(not (t == "/dev/null" or t.startswith("pipe:")) for t in targets):
        failures.append("%s: the watcher holds %r" % (what, targets))
    before = switches_of(watcher)
    time.sleep(0.5)
    if switches_of(watcher) != before:
        failures.append("%s: the watcher woke while the viewer ran" % what)


def reaped(pid):
    """Whether our child pid has ended; it is reaped if so."""
    try:
        return os.waitpid(pid, os.WNOHANG)[0] == pid
    except ChildProcessError:
        return True


def no_core():
    """No core file of the crashes made here; SIGTERM as a user's shell leaves it."""
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    signal.signal(signal.SIGTERM, signal.SIG_DFL)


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
                                  stdout=subprocess.DEVNULL, stderr=err_file, preexec_fn=no_core)
        window = display.wait_for_window("Form1", process=viewer)
        if window is None:
            failures.append("%s: Form1 did not appear (exit %r): %r" % (what, viewer.poll(), said()))
            return
        watcher = watcher_of(viewer.pid)
        check_watcher(watcher, slave, what, failures)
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
        aborted = (sanitized(serialcam) and wanted in SANITIZER_ENDS
                   and viewer.returncode == -signal.SIGABRT)
        if viewer.returncode != wanted and not aborted:
            failures.append("%s: exit %d, wanted %d; stderr %r" % (what, viewer.returncode, wanted, said()))
        # The watcher, ours now, gives back what the viewer did not, and ends.
        if watcher is not None and not wait_for(lambda: reaped(watcher), 10):
            failures.append("%s: the watcher did not end" % what)
            os.kill(watcher, signal.SIGKILL)
            os.waitpid(watcher, 0)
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


def check_wayland_end(serialcam, failures, notes):
    """Qt's Wayland platform ends a lost connection to its compositor with
    _exit(), which runs nothing of ours: the watcher gives the port back."""
    what = "Wayland compositor killed"
    if not shutil.which("weston"):
        notes.append("%s: weston is not installed; not tried" % what)
        return
    master, slave = new_pty()
    weston = Weston()
    viewer = None
    try:
        set_as_owner(master, 250000)
        before = settings_of(master)
        viewer = subprocess.Popen([serialcam, slave], env=weston.env(QT_QPA_PLATFORM="wayland"),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, preexec_fn=no_core)
        # The port is opened only once Qt holds its connection.
        if not wait_for(lambda: fields_of(master)[2] & CBAUD == B115200, 20):
            failures.append("%s: the viewer did not open its port" % what)
            return
        watcher = watcher_of(viewer.pid)
        check_watcher(watcher, slave, what, failures)
        weston.server.kill()
        weston.server.wait()
        try:
            viewer.wait(timeout=10)
        except subprocess.TimeoutExpired:
            failures.append("%s: serialcam did not end" % what)
            return
        if watcher is not None and not wait_for(lambda: reaped(watcher), 10):
            failures.append("%s: the watcher did not end" % what)
            os.kill(watcher, signal.SIGKILL)
            os.waitpid(watcher, 0)
        if settings_of(master) != before:
            failures.append("%s: settings %r given back, the owner's were %r"
                            % (what, fields_of(master), TERMIOS2.unpack(before)))
        for left in locks_of(viewer.pid):
            failures.append("%s: %s left behind" % (what, left))
            os.unlink(left)
    finally:
        if viewer and viewer.poll() is None:
            viewer.kill()
            viewer.wait()
        os.close(master)
        weston.close()


def main():
    serialcam = sys.argv[1]
    if not shutil.which("Xvfb"):
        print("SKIP: Xvfb is not installed")
        return SKIP
    # The watcher outlives the viewer: it becomes this test's, to be waited for.
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        print("FAIL: cannot wait for the viewer's watcher")
        return 1
    failures = []
    notes = []
    for what, end, wanted, hang_up_first in ENDS:
        check_end(serialcam, what, end, wanted, hang_up_first, failures, notes)
    check_wayland_end(serialcam, failures, notes)
    for note in notes:
        print(note)
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        return 1
    print("PASS: " + ", ".join(what for what, _, _, _ in ENDS) + ", Wayland compositor killed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
