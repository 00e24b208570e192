#!/usr/bin/env python3
"""The real serialcam as a desktop user meets it: on an X server (Xvfb) with a
window manager (openbox), driven from the keyboard (xdotool). The window
takes the focus at the start and says its line's state in a title a taskbar
can show; the Line window opens from the keyboard as the main window's tool
window, beside it, and gives the focus back when Escape closes it; a failed
export's box has the keys at once and gives them back to Export; Ctrl+Q
ends the program and lets the port go. Skips (exit 77) where a piece is not
installed.

  tst_desktop.py SERIALCAM_BINARY
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

# The helpers in tests/support, wherever this is run from.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from support.frames import GRAY, gray_frame
from support.run import skip, stop, verdict, wait_for
from support.terminal import new_pty
from support.xdisplay import Display

LOCK_DIR = "/var/lock"


def x(display, *command):
    """A command's output on the display; empty when it failed."""
    run = subprocess.run(command, env=dict(os.environ, DISPLAY=display.name),
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return run.stdout.strip() if run.returncode == 0 else ""


def window_named(display, pattern):
    """The id of the first window whose name matches the pattern, or None."""
    found = x(display, "xdotool", "search", "--onlyvisible", "--name", pattern).split()
    return int(found[0]) if found else None


def shown_by(display, program):
    """The ids of the windows the program shows (its class)."""
    return x(display, "xdotool", "search", "--onlyvisible", "--class", program).split()


def active(display):
    found = x(display, "xdotool", "getactivewindow")
    return int(found) if found.isdigit() else None


def geometry(display, window):
    """(x, y, width, height) of the window's frame on the screen, as xwininfo has it."""
    info = x(display, "xwininfo", "-frame", "-id", str(window))
    fields = dict(re.findall(r"^\s*(Absolute upper-left X|Absolute upper-left Y|Width|Height):\s*(-?\d+)",
                             info, re.M))
    return tuple(int(fields[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))


def overlap(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def check(serialcam, display, failures):
    master, slave = new_pty()
    config = tempfile.mkdtemp(prefix="serialcam-desktop-")
    # A home of its own: the file dialog opens there, with nothing to complete.
    env = dict(os.environ, DISPLAY=display.name, QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=config,
               HOME=config)
    env.pop("WAYLAND_DISPLAY", None)
    viewer = subprocess.Popen([serialcam, slave], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        main = None
        if not wait_for(lambda: window_named(display, "^Form1") is not None or viewer.poll() is not None, 30):
            failures.append("Form1 did not appear (exit %r)" % viewer.poll())
            return
        main = window_named(display, "^Form1")
        if not wait_for(lambda: active(display) == main, 5):
            failures.append("Form1 did not take the focus at the start (active: %r)" % active(display))
        # The pointer, which Xvfb draws at the centre, off the pictures the
        # window manager puts there.
        x(display, "xdotool", "mousemove", "0", "0")
        os.write(master, gray_frame(GRAY))
        if not display.shows_gray(GRAY, 10):
            failures.append("the frame was not shown")
        # At once: a line that stays silent after it is said to be so.
        title = x(display, "xprop", "-id", str(main), "_NET_WM_NAME")
        if not title.endswith('= "Form1"'):
            failures.append("receiving pictures, the taskbar's title is %r, not Form1" % title)
        hints = x(display, "xprop", "-id", str(main), "WM_NORMAL_HINTS")
        if "minimum size: 559 by 319" not in hints:
            failures.append("no minimum size that keeps the pictures whole: %r" % hints)
        if "Icon" not in x(display, "xprop", "-id", str(main), "_NET_WM_ICON"):
            failures.append("Form1 shows no icon of its own")

        # The Line window from the keyboard: the context menu's key, then its access key.
        x(display, "xdotool", "key", "--clearmodifiers", "shift+F10")
        if not wait_for(lambda: len(shown_by(display, "serialcam")) > 1, 5):
            failures.append("the context menu did not open from the keyboard")
        x(display, "xdotool", "key", "l")
        if not wait_for(lambda: window_named(display, "^Line$") is not None, 5):
            failures.append("the Line window did not open from the keyboard")
            return
        line = window_named(display, "^Line$")
        props = x(display, "xprop", "-id", str(line), "WM_TRANSIENT_FOR", "_NET_WM_WINDOW_TYPE")
        if "window id # %#x" % main not in props or "_NET_WM_WINDOW_TYPE_UTILITY" not in props:
            failures.append("the Line window is no tool window of Form1 (no taskbar entry of its own): %r"
                            % props)
        if not wait_for(lambda: active(display) == line, 5):
            failures.append("the Line window did not take the focus")
        if overlap(geometry(display, line), geometry(display, main)):
            failures.append("the Line window at %r hides the pictures at %r, with room beside them"
                            % (geometry(display, line), geometry(display, main)))
        x(display, "xdotool", "key", "Escape")
        if not wait_for(lambda: window_named(display, "^Line$") is None, 5):
            failures.append("Escape did not close the Line window")
        if not wait_for(lambda: active(display) == main, 5):
            failures.append("the focus did not come back to Form1 (active: %r)" % active(display))

        # A failed export's box has the keys at once, and gives them back to
        # the Export dialog it came from.
        x(display, "xdotool", "key", "--clearmodifiers", "shift+F10")
        wait_for(lambda: len(shown_by(display, "serialcam")) > 1, 5)
        x(display, "xdotool", "key", "e")
        if not wait_for(lambda: window_named(display, "^Export$") is not None, 5):
            failures.append("the Export dialog did not open from the keyboard")
        else:
            export = window_named(display, "^Export$")
            wait_for(lambda: active(display) == export, 5)
            x(display, "xdotool", "key", "Return")
            asked = lambda: [w for w in shown_by(display, "serialcam")
                             if x(display, "xdotool", "getwindowname", w) == "Export" and int(w) != export]
            if not wait_for(lambda: asked() and active(display) == int(asked()[0]), 5):
                failures.append("Export... asked for no file")
            else:
                x(display, "xdotool", "key", "ctrl+a")
                # Into a folder that is not there: the export says so.
                x(display, "xdotool", "type", "gone/x.gif")
                # The name's completion may still be open: its Return only completes.
                for _ in range(3):
                    x(display, "xdotool", "key", "Return")
                    if wait_for(lambda: not asked(), 1):
                        break
                if not wait_for(lambda: window_named(display, "^serialcam$") is not None, 10):
                    failures.append("a failed export showed no box")
                else:
                    box = window_named(display, "^serialcam$")
                    if not wait_for(lambda: active(display) == box, 5):
                        failures.append("the failure's box did not take the keys (active: %r)"
                                        % active(display))
                    x(display, "xdotool", "key", "Return")
                    if not wait_for(lambda: window_named(display, "^serialcam$") is None, 5):
                        failures.append("Return did not close the failure's box")
                    if not wait_for(lambda: active(display) == export, 5):
                        failures.append("the keys did not come back to the Export dialog (active: %r)"
                                        % active(display))
                x(display, "xdotool", "key", "Escape")
                wait_for(lambda: window_named(display, "^Export$") is None, 5)
            wait_for(lambda: active(display) == main, 5)

        x(display, "xdotool", "key", "--clearmodifiers", "ctrl+q")
        try:
            _, err = viewer.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            failures.append("Ctrl+Q did not end the program")
            return
        if viewer.returncode != 0:
            failures.append("Ctrl+Q: exit %d; stderr %r" % (viewer.returncode, err.decode()))
        lock = os.path.join(LOCK_DIR, "LCK.." + os.path.basename(slave))
        if os.path.exists(lock):
            failures.append("Ctrl+Q left the lock %s" % lock)
    finally:
        stop(viewer)
        if failures:
            print(viewer.stderr.read().decode(errors="replace"))
        viewer.stderr.close()
        os.close(master)
        shutil.rmtree(config, ignore_errors=True)


def main():
    serialcam = sys.argv[1]
    for needed in ("Xvfb", "openbox", "xdotool", "xprop", "xwininfo"):
        if not shutil.which(needed):
            skip("%s is not installed (scripts/deps.sh installs it)" % needed)
    display = Display("1600x1200")
    manager = None
    failures = []
    try:
        manager = subprocess.Popen(["openbox", "--sm-disable"], env=dict(os.environ, DISPLAY=display.name),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: "window id" in x(display, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK"), 10):
            skip("openbox did not start")
        check(serialcam, display, failures)
    finally:
        if manager is not None:
            manager.terminate()
            manager.wait()
        display.close()
    return verdict(failures)


if __name__ == "__main__":
    sys.exit(main())
