#!/usr/bin/env python3
"""The real viewer's pictures read back from the screen itself, on more than
one kind of screen: X (Xvfb) with the window scaled by Qt (QT_SCALE_FACTOR),
and a Wayland compositor (Weston, headless) at the output scales given.
A frame whose every pixel differs from its neighbours goes in through a
pseudo-terminal given as PORT, and once it is on the screen a second one in
which every pixel has changed, which must reach a window already shown;
both pictures must show each whole and sharp, as support/pictures.py says. Skips (exit 77) where the display server or
Qt's platform for it is not installed.

  tst_screens.py SERIALCAM x11 SCALE...
  tst_screens.py SERIALCAM wayland SCALE...
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

# The helpers in tests/support, wherever this is run from.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from support.pictures import pattern_frame, problems
from support.run import skip, wait_for
from support.terminal import new_pty
from support.weston import Weston
from support.xdisplay import Display

# Room for the window at the largest scale: at the top left on X, anywhere
# the compositor puts it on Wayland; Xvfb's pointer at the centre stays off it.
X_SCREEN = "2560x1600"
WAYLAND_OUTPUT = (640, 480)


def holds_open(pid, path):
    """Whether process pid has path open."""
    try:
        return any(os.readlink("/proc/%d/fd/%s" % (pid, fd)) == path for fd in os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return False


class Viewer:
    """serialcam on a new pseudo-terminal, its standard error kept in a file."""

    def __init__(self, serialcam, env):
        self.master, self.slave = new_pty()
        self.err = tempfile.TemporaryFile()
        self.process = subprocess.Popen([serialcam, self.slave], env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=self.err)

    def said(self):
        self.err.seek(0)
        return self.err.read().decode(errors="replace")

    def ready(self):
        """Its port open, so what is written now reaches it."""
        return holds_open(self.process.pid, self.slave)

    def end(self, failures, what):
        """Ends it as a logout does and checks it went as closing its window does."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            code = self.process.wait(10)
            if code != 0:
                failures.append("%s: exit %d; stderr %r" % (what, code, self.said()))
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            failures.append("%s: serialcam did not end on SIGTERM" % what)
        os.close(self.master)
        self.err.close()


def show_and_check(viewer, read_screen, scale, seconds, failures, what):
    """Sends the pattern frames once the viewer is up, each after the one
    before is shown, and waits for both pictures to show it; on a timeout
    the last problems seen are failures."""
    if not wait_for(lambda: viewer.ready() or viewer.process.poll() is not None, 10) or not viewer.ready():
        failures.append("%s: serialcam did not open its port; stderr %r" % (what, viewer.said()))
        return
    for frame, shift in (("first frame", 0), ("next frame", 100)):
        os.write(viewer.master, pattern_frame(shift))
        seen = ["nothing read"]

        def shown():
            seen[:] = problems(read_screen(), scale, shift)
            return not seen

        if not wait_for(shown, seconds):
            failures.extend("%s, %s: %s" % (what, frame, p) for p in seen)
            return


def check_x11(serialcam, scales, failures):
    if not shutil.which("Xvfb"):
        skip("Xvfb is not installed")
    display = Display(X_SCREEN)
    try:
        for scale in scales:
            what = "X11 at QT_SCALE_FACTOR=%s" % scale
            env = dict(os.environ, DISPLAY=display.name, QT_QPA_PLATFORM="xcb", QT_SCALE_FACTOR=scale)
            env.pop("WAYLAND_DISPLAY", None)
            viewer = Viewer(serialcam, env)
            if display.wait_for_window("Form1", process=viewer.process) is not None:
                show_and_check(viewer, display.screen, float(scale), 10, failures, what)
            else:
                failures.append("%s: Form1 did not appear; stderr %r" % (what, viewer.said()))
            viewer.end(failures, what)
    finally:
        display.close()


def check_wayland(serialcam, scales, failures):
    for tool in ("weston", "weston-screenshooter"):
        if not shutil.which(tool):
            skip("%s is not installed" % tool)
    for scale in scales:
        what = "Wayland at output scale %s" % scale
        factor = int(scale)
        weston = Weston(WAYLAND_OUTPUT[0] * factor, WAYLAND_OUTPUT[1] * factor, factor)
        try:
            env = weston.env(QT_QPA_PLATFORM="wayland")
            viewer = Viewer(serialcam, env)
            show_and_check(viewer, weston.screen, factor, 15, failures, what)
            if 'Qt platform plugin "wayland"' in viewer.said():
                viewer.end([], what)
                skip("Qt's Wayland platform is not installed (Debian: qt6-wayland)")
            viewer.end(failures, what)
        finally:
            weston.close()


def main():
    serialcam, kind, scales = sys.argv[1], sys.argv[2], sys.argv[3:]
    failures = []
    (check_x11 if kind == "x11" else check_wayland)(serialcam, scales, failures)
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        return 1
    print("PASS: both pictures whole and sharp, %s at scales %s" % (kind, ", ".join(scales)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
