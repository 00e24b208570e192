#!/usr/bin/env python3
"""The real serialcam binary on a real X server (Xvfb), with a pseudo-terminal
bound over the first serial port's path in a private mount namespace, so the
machine's own port is never touched. Needs root; skips (exit 77) otherwise.

  tst_binary.py SERIALCAM_BINARY
"""

import os
import shutil
import subprocess
import sys

# The helpers in tests/support, wherever this is run from.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from support.first_port import FIRST_PORT, run_on_first_port, why_not_bindable
from support.frames import GRAY, gray_frame
from support.run import skip
from support.terminal import new_pty
from support.xdisplay import Display


def run_viewer(binary, slave, display):
    """serialcam with slave (or nothing, when None) over the first serial port's path."""
    return run_on_first_port(binary, slave, dict(os.environ, DISPLAY=display.name, QT_QPA_PLATFORM="xcb"))


def main():
    binary = sys.argv[1]
    why = why_not_bindable()
    if why:
        skip(why)
    if not shutil.which("Xvfb"):
        skip("Xvfb is not installed")

    display = Display()
    failures = []
    try:
        # A frame through the line shows in both views; closing the window ends it with 0.
        master, slave = new_pty()
        viewer = run_viewer(binary, slave, display)
        if display.wait_for_window("Form1", process=viewer) is None:
            failures.append("Form1 did not appear (exit %r)" % viewer.poll())
        else:
            os.write(master, gray_frame(GRAY))
            if not display.shows_gray(GRAY, 10):
                failures.append("the frame was not shown: %d pixels of gray %d" % (display.count_gray(GRAY), GRAY))
            display.ask_to_close(display.find_window("Form1"))
        try:
            code = viewer.wait(10)
            if code != 0:
                failures.append("exit code %d after closing: %s" % (code, viewer.stderr.read().decode()))
        except subprocess.TimeoutExpired:
            viewer.kill()
            failures.append("serialcam did not end when its window was closed")
        os.close(master)

        # No first serial port: the error on standard error, and no Form1.
        viewer = run_viewer(binary, None, display)
        stderr = b""
        try:
            viewer.wait(3)  # ends only if the message box cannot be shown
        except subprocess.TimeoutExpired:
            pass
        seen_form = display.find_window("Form1") is not None
        box = display.find_window("serialcam")
        if box:
            display.ask_to_close(box)
        try:
            _, stderr = viewer.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            viewer.kill()
            _, stderr = viewer.communicate()
            failures.append("serialcam did not end after its error box was closed")
        lines = [l for l in stderr.decode().splitlines() if l.startswith("serialcam: ")]
        if len(lines) != 1 or FIRST_PORT not in lines[0]:
            failures.append("expected one error line naming %s on standard error, got: %r" % (FIRST_PORT, stderr.decode()))
        if seen_form:
            failures.append("Form1 appeared although the port could not be opened")
        if box is None:
            failures.append("no message box titled serialcam appeared")
        if viewer.returncode == 0:
            failures.append("exit code 0 although the port could not be opened")
    finally:
        display.close()

    for failure in failures:
        print("FAIL: " + failure)
    if not failures:
        print("PASS: a frame shown and exit 0 on close; a missing port reported with no Form1")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
