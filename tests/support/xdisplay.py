"""A virtual X display (Xvfb) whose screen the tests read back."""

import ctypes
import os
import shutil
import struct
import subprocess
import tempfile

from support.frames import WHOLE_FRAME
from support.run import wait_for
from support.screen import Screen


class Display:
    """An Xvfb server whose screen can be read back from the XWD file it keeps;
    large enough that its pointer, drawn at the centre, stays off the window
    (at the top left, where a window goes with no window manager to place it)."""

    def __init__(self, size="1280x1024"):
        self.dir = tempfile.mkdtemp(prefix="serialcam-xvfb-")
        for number in range(90, 140):
            if not os.path.exists("/tmp/.X11-unix/X%d" % number) and not os.path.exists("/tmp/.X%d-lock" % number):
                break
        else:
            raise RuntimeError("no free X display number from :90 to :139")
        self.name = ":%d" % number
        self.server = subprocess.Popen(
            ["Xvfb", self.name, "-screen", "0", size + "x24", "-fbdir", self.dir, "-nolisten", "tcp"],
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
        self.x11.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
            ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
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
        """The top-level windows with this title (no window manager: children of the root).
        A title may go on after a dash with what the window says of its line
        ("Form1 \u2014 nothing from PORT"): such a window is found by "Form1" too."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        self.x11.XQueryTree(self.dpy, self.x11.XDefaultRootWindow(self.dpy), ctypes.byref(root),
                            ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count))
        for i in range(count.value):
            shown = self.title_of(children[i])
            if shown is not None and (shown == title or shown.startswith(title + " \u2014 ")):
                yield children[i]

    def title_of(self, window):
        """The window's title as set in UTF-8 (_NET_WM_NAME), else its plain WM_NAME."""
        kind, size, count, rest = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        utf8 = self.x11.XInternAtom(self.dpy, b"UTF8_STRING", 0)
        if self.x11.XGetWindowProperty(self.dpy, window, self.x11.XInternAtom(self.dpy, b"_NET_WM_NAME", 0),
                                       0, 1024, 0, utf8, ctypes.byref(kind), ctypes.byref(size),
                                       ctypes.byref(count), ctypes.byref(rest), ctypes.byref(data)) == 0 \
                and data.value:
            title = ctypes.string_at(data.value, count.value).decode("utf-8", "replace")
            self.x11.XFree(data)
            return title
        name = ctypes.c_char_p()
        if self.x11.XFetchName(self.dpy, window, ctypes.byref(name)):
            return name.value.decode("latin-1")
        return None

    def ask_to_close(self, window):
        """What a window manager's close button sends: WM_DELETE_WINDOW."""
        event = (ctypes.c_long * 24)()
        fields = struct.pack("@iLiPLLi5l", 33, 0, 1, self.dpy, window,
                             self.x11.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0), 32,
                             self.x11.XInternAtom(self.dpy, b"WM_DELETE_WINDOW", 0), 0, 0, 0, 0)
        ctypes.memmove(event, fields, len(fields))
        self.x11.XSendEvent(self.dpy, window, 0, 0, event)
        self.x11.XFlush(self.dpy)

    def height_of(self, window):
        """A window's height as the X server has it; Qt's own hidden window,
        which shares the program's name, is a pixel or so high."""
        root, x, y = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
        width, height, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        self.x11.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
        self.x11.XGetGeometry(self.dpy, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                              ctypes.byref(width), ctypes.byref(height), ctypes.byref(border), ctypes.byref(depth))
        return height.value

    def shows_gray(self, level, seconds):
        """Whether both views come to show a whole frame of this gray level within seconds."""
        return wait_for(lambda: self.count_gray(level) >= WHOLE_FRAME, seconds)

    def screen(self):
        """The whole screen as it is now."""
        with open(os.path.join(self.dir, "Xvfb_screen0"), "rb") as f:
            return Screen.from_xwd(f.read())

    def count_gray(self, level):
        """How many screen pixels have this gray level."""
        return self.screen().count_gray(level)
