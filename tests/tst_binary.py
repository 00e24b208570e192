#!/usr/bin/env python3
"""The real serialcam binary on a real X server (Xvfb), with a pseudo-terminal
bound over the first serial port's path in a private mount namespace, so the
machine's own port is never touched. Needs root; skips (exit 77) otherwise.

  tst_binary.py SERIALCAM_BINARY
"""

import array
import ctypes
import os
import pty
import shutil
import struct
import subprocess
import sys
import tempfile
import time

SKIP = 77
FIRST_PORT = "/dev/ttyS0"
GRAY = 77  # the level of the test frame, rare in the rest of the screen
WHOLE_FRAME = 96 * 72 + 384 * 288  # pixels of one gray level in both views


def gray_frame(level):
    """A whole frame of one gray level, as the camera sends it."""
    return bytes([253]) + bytes([level]) * 6912 + bytes([255])


def new_pty():
    """A pseudo-terminal: (master descriptor, slave path); the slave is not kept open."""
    master, slave_fd = pty.openpty()
    slave = os.ttyname(slave_fd)
    os.close(slave_fd)
    return master, slave


def skip(why):
    print("SKIP: " + why)
    sys.exit(SKIP)


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return False


class Display:
    """An Xvfb server whose screen can be read back from the XWD file it keeps;
    large enough that its pointer, drawn at the centre, stays off the window."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="serialcam-xvfb-")
        for number in range(90, 140):
            if not os.path.exists("/tmp/.X11-unix/X%d" % number) and not os.path.exists("/tmp/.X%d-lock" % number):
                break
        else:
            raise RuntimeError("no free X display number from :90 to :139")
        self.name = ":%d" % number
        self.server = subprocess.Popen(
            ["Xvfb", self.name, "-screen", "0", "1280x1024x24", "-fbdir", self.dir, "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: os.path.exists("/tmp/.X11-unix/X%d" % number), 10):
            raise RuntimeError("Xvfb did not start")
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XInternAtom.restype = ctypes.c_ulong
        self.x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                        ctypes.POINTER(ctypes.c_uint)]
        self.x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        self.x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = self.x11.XOpenDisplay(self.name.encode())

    def close(self):
        self.x11.XCloseDisplay(self.dpy)
        self.server.terminate()
        self.server.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def find_window(self, title):
        """The first top-level window with this title, or None."""
        return next(self.find_windows(title), None)

    def find_windows(self, title):
        """The top-level windows with this title (no window manager: children of the root)."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        self.x11.XQueryTree(self.dpy, self.x11.XDefaultRootWindow(self.dpy), ctypes.byref(root),
                            ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count))
        for i in range(count.value):
            name = ctypes.c_char_p()
            if self.x11.XFetchName(self.dpy, children[i], ctypes.byref(name)) and name.value == title.encode():
                yield children[i]

    def ask_to_close(self, window):
        """What a window manager's close button sends: WM_DELETE_WINDOW."""
        event = (ctypes.c_long * 24)()
        fields = struct.pack("@iLiPLLi5l", 33, 0, 1, self.dpy, window,
                             self.x11.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0), 32,
                             self.x11.XInternAtom(self.dpy, b"WM_DELETE_WINDOW", 0), 0, 0, 0, 0)
        ctypes.memmove(event, fields, len(fields))
        self.x11.XSendEvent(self.dpy, window, 0, 0, event)
        self.x11.XFlush(self.dpy)

    def shows_gray(self, level, seconds):
        """Whether both views come to show a whole frame of this gray level within seconds."""
        return wait_for(lambda: self.count_gray(level) >= WHOLE_FRAME, seconds)

    def count_gray(self, level):
        """How many screen pixels have this gray level, read from Xvfb's XWD frame buffer."""
        with open(os.path.join(self.dir, "Xvfb_screen0"), "rb") as f:
            data = f.read()
        header = struct.unpack(">25I", data[:100])
        header_size, height, bytes_per_line, bits_per_pixel, ncolors = header[0], header[5], header[12], header[11], header[19]
        if bits_per_pixel != 32:
            raise RuntimeError("unexpected frame buffer depth %d" % bits_per_pixel)
        pixels = data[header_size + 12 * ncolors:]
        value = level << 16 | level << 8 | level
        count = 0
        for row in range(height):
            words = array.array("I", pixels[row * bytes_per_line:(row + 1) * bytes_per_line])
            count += sum(1 for w in words if w & 0xFFFFFF == value)
        return count


def run_viewer(binary, slave, display):
    """serialcam with slave (or nothing, when None) over the first serial port's path."""
    if slave:
        script = 'mount --bind "$1" "$2" && exec "$0"'
    else:
        script = 'mount -t tmpfs none /dev && exec "$0"'  # no first serial port at all
    env = dict(os.environ, DISPLAY=display.name, QT_QPA_PLATFORM="xcb")
    return subprocess.Popen(["unshare", "--mount", "--propagation", "private", "sh", "-c", script,
                             binary, slave or "", FIRST_PORT],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def main():
    binary = sys.argv[1]
    if os.geteuid() != 0:
        skip("binding a pseudo-terminal over %s needs root" % FIRST_PORT)
    if not os.path.exists(FIRST_PORT):
        skip("%s does not exist here, so nothing can be bound over it" % FIRST_PORT)
    for tool in ("unshare", "Xvfb"):
        if not shutil.which(tool):
            skip("%s is not installed" % tool)
    if subprocess.run(["unshare", "--mount", "--propagation", "private", "true"]).returncode != 0:
        skip("no private mount namespace can be made here")

    display = Display()
    failures = []
    try:
        # A frame through the line shows in both views; closing the window ends it with 0.
        master, slave = new_pty()
        viewer = run_viewer(binary, slave, display)
        if not wait_for(lambda: display.find_window("Form1") is not None, 10):
            failures.append("Form1 did not appear")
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
