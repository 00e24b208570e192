#!/usr/bin/env python3
"""The real serialcam binary on a virtual X display (Xvfb) across the loss of
its line, with a PORT that is a link as /dev/serial/by-id/ names are: the
line's other side closed (the link going with it) and the link re-pointed at
a new pseudo-terminal; the line hung up and the same one back (that takes
root); the window closed while it waits. Each time the next frame shows
without a restart, and the wait costs next to no CPU. Every run gets a PORT
of this test's own. Skips (exit 77) without Xvfb.

  tst_binary_replug.py SERIALCAM
"""

import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import time

# The helpers in tests/support, wherever this is run from.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from support.frames import GRAY, WHOLE_FRAME, gray_frame
from support.run import SKIP, verdict, wait_for
from support.terminal import LOCK_DIR, locks_of, new_pty
from support.xdisplay import Display

TIOCVHANGUP = 0x5437  # what the kernel does to the line of a USB adapter pulled out


def point(link, target):
    """Points link at target in one step, as udev replaces its links."""
    os.symlink(target, link + ".next")
    os.replace(link + ".next", link)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def hang_up(slave):
    """Hangs up the line; False when that is not allowed here."""
    fd = os.open(slave, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        fcntl.ioctl(fd, TIOCVHANGUP)
        return True
    except PermissionError:
        return False
    finally:
        os.close(fd)


def main():
    serialcam = sys.argv[1]
    if not shutil.which("Xvfb"):
        print("SKIP: Xvfb is not installed")
        return SKIP
    failures = []
    notes = []
    display = Display()
    folder = tempfile.mkdtemp(prefix="serialcam-replug-")
    link = os.path.join(folder, "usb-Camera_Adapter_0001-if00-port0")
    err_path = os.path.join(folder, "stderr")
    went_away = "serialcam: %s went away; waiting for it to come back\n" % link
    is_back = "serialcam: %s is back\n" % link
    masters = []
    viewer = None
    try:
        first, first_slave = new_pty()
        second, second_slave = new_pty()
        masters += [first, second]
        point(link, first_slave)
        env = dict(os.environ, DISPLAY=display.name, QT_QPA_PLATFORM="xcb")
        with open(err_path, "wb") as err:
            viewer = subprocess.Popen([serialcam, link], env=env, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=err)

        def said():
            """The program's own lines on stderr (Qt may add some of its own)."""
            with open(err_path) as f:
                return "".join(line for line in f if line.startswith("serialcam: "))

        def shows(level, what):
            if not display.shows_gray(level, 10):
                failures.append("%s: the frame was not shown" % what)

        def says(text, what):
            if not wait_for(lambda: said() == text, 10):
                failures.append("%s: stderr %r, wanted %r" % (what, said(), text))

        if display.wait_for_window("Form1", process=viewer) is None:
            failures.append("Form1 did not appear (exit %r): %r" % (viewer.poll(), said()))
            return 1
        os.write(first, gray_frame(GRAY))
        shows(GRAY, "first line")

        # The other side closes, and the link goes with it.
        os.close(first)
        masters.remove(first)
        os.unlink(link)
        says(went_away, "other side closed")
        before = cpu_seconds(viewer.pid)
        time.sleep(2)
        cpu = cpu_seconds(viewer.pid) - before
        notes.append("CPU while waiting: %.2f s in 2 s" % cpu)
        if cpu > 0.2:
            failures.append("%.2f s of CPU in 2 s of waiting" % cpu)
        if display.count_gray(GRAY) < WHOLE_FRAME:
            failures.append("the last picture did not stay while waiting")

        point(link, second_slave)
        says(went_away + is_back, "link re-pointed")
        if os.access(LOCK_DIR, os.W_OK) and not os.path.exists(
                os.path.join(LOCK_DIR, "LCK.." + os.path.basename(second_slave))):
            failures.append("no lock file named after the new line")
        os.write(second, gray_frame(GRAY + 2))
        shows(GRAY + 2, "re-pointed link")

        # Hung up, and the same line back.
        lines = went_away + is_back
        if hang_up(second_slave):
            lines += went_away + is_back
            says(lines, "hung up")
            os.write(second, gray_frame(GRAY + 4))
            shows(GRAY + 4, "after the hang-up")
        else:
            notes.append("hanging up a line takes CAP_SYS_ADMIN: not tried")

        # Closed while it waits.
        os.close(second)
        masters.remove(second)
        os.unlink(link)
        lines += went_away
        says(lines, "closed while waiting")
        # The title says so too.
        # The title names the port by its short name, the link's last part.
        waiting = "Form1 \u2014 %s went away; waiting for it" % os.path.basename(link)
        if not wait_for(lambda: display.find_window(waiting) is not None, 10):
            failures.append("closed while waiting: no window titled %r" % waiting)
        display.ask_to_close(display.find_window(waiting))
        try:
            viewer.wait(timeout=10)
        except subprocess.TimeoutExpired:
            failures.append("closed while waiting: serialcam did not end")
        else:
            if viewer.returncode != 0:
                failures.append("closed while waiting: exit %d; stderr %r" % (viewer.returncode, said()))
        if said() != lines:
            failures.append("stderr %r, wanted %r" % (said(), lines))
        for left in locks_of(viewer.pid):
            failures.append("%s left behind" % left)
    finally:
        if viewer and viewer.poll() is None:
            viewer.kill()
            viewer.wait()
        for master in masters:
            os.close(master)
        shutil.rmtree(folder, ignore_errors=True)
        display.close()

    return verdict(failures, notes)


if __name__ == "__main__":
    sys.exit(main())
