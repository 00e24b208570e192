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
        try:
            self.server, self.number = start_xvfb(
                range(90, 140), ["-screen", "0", size + "x24", "-fbdir", self.dir])
        except RuntimeError:
            shutil.rmtree(self.dir, ignore_errors=True)
            raise
        self.name = ":%d" % self.number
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
        stop_xvfb(self.server, self.number)
        shutil.rmtree(self.dir, ignore_errors=True)

    def find_window(self, title):
        """The first top-level window with this title, or None."""
        return next(self.find_windows(title), None)

    def wait_for_window(self, title, seconds=60, process=None):
        """The first top-level window with this title once there is one, or None
        when none came in time or process, the program that would show it,
        ended first. A program started on a loaded machine may take seconds
        to show its window: the bound is generous, and a window there is
        found at once."""
        window = None

        def found():
            nonlocal window
            window = self.find_window(title)
            return window is not None or (process is not None and process.poll() is not None)

        wait_for(found, seconds)
        return window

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


def lock_path(number):
    return "/tmp/.X%d-lock" % number


def socket_path(number):
    return "/tmp/.X11-unix/X%d" % number


def lock_holder(number):
    """The pid that the display's lock file names; None without a lock, 0
    when the lock holds no pid (being written, or not an X server's)."""
    try:
        with open(lock_path(number)) as f:
            text = f.read().strip()
    except FileNotFoundError:
        return None
    except OSError:
        return 0
    return int(text) if text.isdigit() else 0


def process_is_gone(pid):
    """Whether no process has this pid (kill(pid, 0) fails with ESRCH)."""
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    except PermissionError:
        return False
    return False


def display_is_free(number):
    """Whether no X server holds the display. A lock that names a process
    that is gone leaves it free: a killed Xvfb leaves its lock and socket."""
    holder = lock_holder(number)
    if holder is None:
        return not os.path.exists(socket_path(number))
    return holder > 0 and process_is_gone(holder)


def clear_stale_display(number):
    """Removes the display's lock and socket when the lock names a process
    that is gone; leaves a live server's alone."""
    holder = lock_holder(number)
    if holder is None or holder <= 0 or not process_is_gone(holder):
        return
    for path in (socket_path(number), lock_path(number)):
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass


def free_display(numbers):
    """The first display number no X server holds, cleared of what a dead
    one left; None when every one is held."""
    for number in numbers:
        if display_is_free(number):
            clear_stale_display(number)
            return number
    return None


def start_xvfb(numbers, options=()):
    """An Xvfb on the first free display number, as (process, number) once
    it takes connections. A number another server took meanwhile is passed
    over. Raises RuntimeError when none is free or the server does not come
    up."""
    numbers = list(numbers)
    for number in numbers:
        if free_display([number]) is None:
            continue
        server = subprocess.Popen(["Xvfb", ":%d" % number, "-nolisten", "tcp"] + list(options),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Up once its own lock and its socket are there; an Xvfb that lost
        # the number to another server ends at once.
        if not wait_for(lambda: server.poll() is not None
                        or (lock_holder(number) == server.pid and os.path.exists(socket_path(number))), 10):
            stop_xvfb(server, number)
            raise RuntimeError("Xvfb did not start on :%d" % number)
        if server.poll() is None:
            return server, number
        server.wait()
    raise RuntimeError("no free X display number from :%d to :%d" % (numbers[0], numbers[-1]))


def stop_xvfb(server, number):
    """Ends an Xvfb of ours and leaves nothing of it behind: asked to end,
    killed when it does not, and its lock and socket removed if it left them."""
    if server.poll() is None:
        server.terminate()
        try:
            server.wait(5)
        except subprocess.TimeoutExpired:
            server.kill()
    server.wait()
    clear_stale_display(number)
