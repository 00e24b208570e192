#!/usr/bin/env python3
"""serialcam and serialcam-demo started from a shell, as a user starts them:
each form of the command line with its exit code and what it prints, with no
display at all where none is needed; then, on a virtual X display (Xvfb),
the viewer on a pseudo-terminal given as PORT: a frame shown, what --record
and --save-frames keep (every write of the recording synced, off the thread
that reads the line, seen by strace),
the ends by SIGTERM, SIGINT and SIGHUP, and ports that cannot be opened. Every run gets
a PORT (a pseudo-terminal of this test), so none can reach the machine's
first serial port. Skips (exit 77) the display part when Xvfb is missing.

  tst_cli.py SERIALCAM SERIALCAM_DEMO VERSION
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

# The helpers in tests/support, wherever this is run from.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from support.frames import GRAY, gray_frame
from support.run import verdict, wait_for
from support.terminal import new_pty
from support.xdisplay import Display, free_display, start_xvfb, stop_xvfb

LOCK_DIR = "/var/lock"
ENDING_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)


def no_display_env(**extra):
    """The environment of an ssh session without X forwarding, plus extra."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE")}
    env.update(extra)
    return env


def unused_display():
    """An X display name that no server answers to, like a DISPLAY left over from ssh."""
    number = free_display(range(150, 250))
    if number is None:
        raise RuntimeError("no free X display number from :150 to :249")
    return ":%d" % number


def default_signals():
    """Started as from a terminal: whatever this test was started with, the
    ending signals reach the program with their default action."""
    for number in ENDING_SIGNALS:
        signal.signal(number, signal.SIG_DFL)


def command_line_cases(serialcam, demo, version, port, other_port, fifo, runtime_dir):
    """(what, program, arguments, environment, exit code, words of its output).
    Exit 0 prints on standard output only; anything else one line on
    standard error, starting with the program's name."""
    bare = no_display_env()
    offscreen = no_display_env(QT_QPA_PLATFORM="offscreen")
    stale = unused_display()
    return [
        ("--help", serialcam, ["--help", port], bare, 0,
         ["Usage: serialcam [--no-window] [--baud N] [--stats] [--record FILE]", "serialcam --list",
          "--version",
          "/dev/ttyS0", "dialout"]),
        ("-h", serialcam, [port, "-h"], bare, 0, ["Usage: serialcam"]),
        ("--help before a bad option", serialcam, ["--help", "--bogus", port], bare, 0, ["Usage:"]),
        ("--version", serialcam, [port, "--version"], bare, 0, ["serialcam " + version]),
        ("unknown option", serialcam, ["--bogus", port], bare, 2, ["'--bogus'", "--help"]),
        ("unknown short option", serialcam, ["-x", port], bare, 2, ["'-x'", "--help"]),
        ("a second argument", serialcam, [port, other_port], bare, 2, [other_port, "--help"]),
        ("an empty port", serialcam, [""], bare, 2, ["empty", "--help"]),
        ("--list with a value", serialcam, ["--list=all", port], bare, 2, ["--list", "--help"]),
        ("--list with a PORT", serialcam, ["--list", port], bare, 2, ["--list", "PORT", "--help"]),
        ("--record twice", serialcam, ["--record", "a.bin", "--record=b.bin", port], bare, 2,
         ["twice", "a.bin", "b.bin", "--help"]),
        ("--baud without N", serialcam, [port, "--baud"], bare, 2, ["--baud", "115200", "--help"]),
        ("--baud not a number", serialcam, ["--baud", "fast", port], bare, 2, ["--baud", "'fast'"]),
        ("--baud 0", serialcam, ["--baud=0", port], bare, 2, ["--baud", "'0'"]),
        ("--baud too large", serialcam, ["--baud", "99999999999", port], bare, 2, ["'99999999999'"]),
        # Whole numbers, but no speed a line runs at.
        ("--baud 1", serialcam, ["--baud", "1", port], bare, 2, ["--baud", "from 50 to 4000000 baud", "'1'"]),
        ("--baud just too slow", serialcam, ["--baud=49", port], bare, 2, ["from 50 to 4000000 baud", "'49'"]),
        ("--baud just too fast", serialcam, ["--baud", "4000001", port], bare, 2,
         ["from 50 to 4000000 baud", "'4000001'"]),
        ("--baud the largest int", serialcam, ["--baud", "2147483647", port], bare, 2,
         ["from 50 to 4000000 baud", "'2147483647'"]),
        ("--stats with a value", serialcam, ["--stats=yes", port], bare, 2, ["--stats"]),
        ("Qt option without its value", serialcam, [port, "-platform"], bare, 2, ["-platform", "--help"]),
        ("--record without FILE", serialcam, [port, "--record"], bare, 2, ["--record", "FILE", "--help"]),
        ("--save-frames empty", serialcam, ["--save-frames=", port], bare, 2, ["--save-frames", "DIR"]),
        ("--every without --save-frames", serialcam, ["--every", "60", port], bare, 2,
         ["--every", "--save-frames", "--help"]),
        ("--every without SECONDS", serialcam, ["--save-frames", "f", port, "--every"], bare, 2,
         ["--every", "seconds"]),
        ("--every 0", serialcam, ["--save-frames", "f", "--every=0", port], bare, 2, ["--every", "'0'"]),
        ("--every negative", serialcam, ["--save-frames", "f", "--every", "-5", port], bare, 2,
         ["--every", "'-5'"]),
        ("--every not a number", serialcam, ["--save-frames", "f", "--every", "nan", port], bare, 2,
         ["--every", "'nan'"]),
        ("--every endless", serialcam, ["--save-frames", "f", "--every", "inf", port], bare, 2,
         ["--every", "'inf'"]),
        ("--every over a day", serialcam, ["--save-frames", "f", "--every", "86401", port], bare, 2,
         ["--every", "86400", "'86401'"]),
        ("--every twice", serialcam, ["--save-frames", "f", "--every", "1", "--every=2", port], bare, 2,
         ["--every", "twice"]),
        # A day is the longest, and a value that passes goes on to the folder's check.
        ("--every 86400 taken", serialcam, ["--save-frames", "/proc/version", "--every", "86400", port],
         offscreen, 2, ["/proc/version"]),
        # Past the display check, the files are opened before any window.
        ("--record FILE not writable", serialcam, ["--record", "/proc/version/line.bin", port], offscreen, 2,
         ["/proc/version/line.bin"]),
        # The slowest and the fastest speed pass, to the files opened next.
        ("--baud 50 taken", serialcam, ["--baud", "50", "--record", "/proc/version/line.bin", port], offscreen,
         2, ["/proc/version/line.bin"]),
        ("--baud 4000000 taken", serialcam, ["--baud=4000000", "--record", "/proc/version/line.bin", port],
         offscreen, 2, ["/proc/version/line.bin"]),
        ("--save-frames DIR not a folder", serialcam, ["--save-frames", "/proc/version", port], offscreen, 2,
         ["/proc/version"]),
        # A pipe nobody reads would keep the open waiting for ever.
        ("--record FILE a pipe without a reader", serialcam, ["--record", fifo, port], offscreen, 2,
         [fifo, "no program reads"]),
        ("--play without FILE", serialcam, ["--play"], bare, 2, ["--play", "FILE", "--help"]),
        ("--play with a PORT", serialcam, ["--play", "a.rec", port], bare, 2, ["--play", "PORT", "--help"]),
        # Looked at before any window, as a FILE to write is.
        ("--play FILE missing", serialcam, ["--play", "/nonexistent/line.rec"], offscreen, 2,
         ["/nonexistent/line.rec", "no such file"]),
        ("--play FILE a device", serialcam, ["--play", "/dev/null"], offscreen, 2,
         ["/dev/null", "device or a pipe"]),
        ("no display", serialcam, [port], bare, 1, ["display", "DISPLAY", "ssh -X", "--no-window"]),
        # With no window, no display is looked for: the port is what fails.
        ("--no-window, the port missing", serialcam, ["--no-window", "/nonexistent/ttyUSB9"], bare, 1,
         ["/nonexistent/ttyUSB9"]),
        ("--no-window, a file not writable", serialcam,
         ["--no-window", "--record", "/proc/version/line.bin", port], bare, 2, ["/proc/version/line.bin"]),
        ("--no-window with a value", serialcam, ["--no-window=yes", port], bare, 2, ["--no-window", "no value"]),
        ("--no-window --list", serialcam, ["--no-window", "--list"], bare, 2, ["--list", "--no-window"]),
        # No port can be chosen after the recording: nothing live to record.
        ("--no-window --play --record", serialcam, ["--no-window", "--play", "a.rec", "--record", "b.rec"], bare,
         2, ["--record", "--no-window --play"]),
        # Past the display check only as a PORT: after "--" it is no option.
        ("a port after --", serialcam, ["--", "-odd-name"], bare, 1, ["display"]),
        ("stale DISPLAY", serialcam, [port], no_display_env(DISPLAY=stale), 1, [stale, "DISPLAY"]),
        ("stale -display", serialcam, [port, "-display", stale], bare, 1, [stale, "-display"]),
        ("X11 asked for, none there", serialcam, [port], no_display_env(QT_QPA_PLATFORM="xcb"), 1,
         ["DISPLAY"]),
        # Qt reads the platform as a list to fall back along, each name
        # lower-cased and with options after a colon.
        ("X11 with options, none there", serialcam, [port], no_display_env(QT_QPA_PLATFORM="xcb:nograb"), 1,
         ["DISPLAY"]),
        ("-platform X11 with options", serialcam, [port, "-platform", "xcb:nograb"], bare, 1, ["DISPLAY"]),
        ("X11 in capitals", serialcam, [port], no_display_env(QT_QPA_PLATFORM="XCB"), 1, ["DISPLAY"]),
        ("a list of X11 alone", serialcam, [port], no_display_env(QT_QPA_PLATFORM="xcb;xcb:nograb;"), 1,
         ["DISPLAY"]),
        # A later platform that needs no display is where Qt goes: past the check.
        ("falling back from X11", serialcam, ["--record", "/proc/version/line.bin", port],
         no_display_env(QT_QPA_PLATFORM="xcb;offscreen"), 2, ["/proc/version/line.bin"]),
        # Left over from a desktop session that ended: Qt tries it, then X11.
        ("stale WAYLAND_DISPLAY", serialcam, [port],
         no_display_env(WAYLAND_DISPLAY="wayland-gone", XDG_RUNTIME_DIR=runtime_dir), 1,
         ["wayland-gone", "WAYLAND_DISPLAY", "DISPLAY"]),
        ("stale WAYLAND_DISPLAY and DISPLAY", serialcam, [port],
         no_display_env(WAYLAND_DISPLAY="wayland-gone", XDG_RUNTIME_DIR=runtime_dir, DISPLAY=stale), 1,
         ["wayland-gone", stale]),
        ("Wayland asked for, none there", serialcam, [port],
         no_display_env(QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY="wayland-gone", XDG_RUNTIME_DIR=runtime_dir),
         1, ["wayland-gone"]),
        ("demo --help", demo, ["--help"], bare, 0, ["Usage: serialcam-demo", "--pattern"]),
        ("demo unknown option", demo, ["--bogus"], bare, 2, ["'--bogus'", "--help"]),
        ("demo no display", demo, [], bare, 1, ["display", "ssh -X"]),
        ("demo stale DISPLAY", demo, [], no_display_env(DISPLAY=stale), 1, [stale]),
    ]


def check_command_lines(serialcam, demo, version, failures):
    master, port = new_pty()
    other_master, other_port = new_pty()
    folder = tempfile.mkdtemp(prefix="serialcam-cli-")
    fifo = os.path.join(folder, "line.pipe")
    os.mkfifo(fifo)
    runtime_dir = os.path.join(folder, "runtime")
    os.mkdir(runtime_dir, 0o700)
    try:
        for what, program, args, env, code, words in command_line_cases(serialcam, demo, version, port,
                                                                         other_port, fifo, runtime_dir):
            name = os.path.basename(program)
            run = subprocess.run([program] + args, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                 timeout=30)
            out, err = run.stdout.decode(), run.stderr.decode()
            problems = []
            if run.returncode != code:
                problems.append("exit %d, wanted %d" % (run.returncode, code))
            text = out if code == 0 else err
            if code == 0 and err:
                problems.append("something on standard error")
            if code != 0 and (out or len(err.splitlines()) != 1 or not err.startswith(name + ": ")):
                problems.append("not one line '%s: ...' on standard error alone" % name)
            problems += ["no %r" % w for w in words if w not in text]
            if problems:
                failures.append("%s (%s %s): %s\n  stdout: %r\n  stderr: %r"
                                % (what, name, " ".join(args), "; ".join(problems), out, err))

        # The machine's own ports, none opened: every line starts with a path
        # that is there, or the one line says there are none.
        run = subprocess.run([serialcam, "--list"], env=no_display_env(), stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=30)
        lines = run.stdout.decode().splitlines()
        if len(lines) == 1 and lines[0].startswith("no serial ports found"):
            listed = True
        else:
            listed = bool(lines) and all(os.path.lexists(line.split()[0]) for line in lines)
        if run.returncode != 0 or run.stderr or not lines or not listed:
            failures.append("--list: exit %d, stdout %r, stderr %r" % (run.returncode, run.stdout, run.stderr))

        # What was asked for, not written: a full disk is no success.
        for args in (["--list"], ["--help"], ["--version"]):
            with open("/dev/full", "w") as full:
                run = subprocess.run([serialcam] + args, env=no_display_env(), stdin=subprocess.DEVNULL,
                                     stdout=full, stderr=subprocess.PIPE, timeout=30)
            err = run.stderr.decode()
            if run.returncode != 1 or len(err.splitlines()) != 1 or "standard output" not in err:
                failures.append("%s > /dev/full: exit %d, stderr %r" % (" ".join(args), run.returncode, err))
    finally:
        os.close(master)
        os.close(other_master)
        shutil.rmtree(folder, ignore_errors=True)


def lock_file(slave):
    return os.path.join(LOCK_DIR, "LCK.." + os.path.basename(slave))


def start_viewer(serialcam, port, display, preexec_fn=default_signals, options=(), wrapper=()):
    env = dict(os.environ, DISPLAY=display.name, QT_QPA_PLATFORM="xcb")
    env.pop("WAYLAND_DISPLAY", None)
    if wrapper:
        # A sanitized build's leak check stops the program's threads with
        # ptrace, which a program under strace cannot take; the other runs
        # check for leaks.
        env["ASAN_OPTIONS"] = ":".join(filter(None, (env.get("ASAN_OPTIONS"), "detect_leaks=0")))
    return subprocess.Popen([*wrapper, serialcam, *options, *([port] if port else [])], env=env,
                            stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=preexec_fn)


def why_no_tracing():
    """None when strace can follow a program here, else why not."""
    if not shutil.which("strace"):
        return "strace is not installed (scripts/deps.sh installs it)"
    if subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"], stderr=subprocess.DEVNULL).returncode != 0:
        return "strace cannot follow a program here (ptrace is not allowed)"
    return None


SYNCS = ("fdatasync", "fsync")
WRITES = ("write", "pwrite64", "writev", "pwritev", "pwritev2")


def unsynced_writes(trace, recording):
    """From strace's lines (-f -y) of the calls on the line and the recording,
    in the order made: the writes of the recording not followed by a sync of
    it from the same thread before the end, and every call on the recording
    made by a thread that reads the line (whose event loop must never wait on
    the file), as (line number, call). Calls left unfinished and resumed later
    count where they began."""
    unsynced = []
    pending = {}  # thread: its first write since its last sync
    readers = set()
    for number, line in enumerate(trace.splitlines(), 1):
        words = line.split(None, 1)
        if len(words) != 2 or words[1].startswith("<..."):
            continue
        thread, call = words
        name = call.split("(", 1)[0]
        if "<%s>" % recording not in call:
            if name == "read":
                readers.add(thread)
            continue
        if thread in readers:
            unsynced.append((number, name + " on the line's reading thread"))
        if name in WRITES:
            pending.setdefault(thread, (number, name))
        elif name in SYNCS:
            pending.pop(thread, None)
    return unsynced + sorted(pending.values())


def stderr_at_end(viewer):
    """The viewer's standard error once it has ended, and whether it ended by
    itself within 10 seconds (else it was killed)."""
    try:
        _, err = viewer.communicate(timeout=10)
        return err.decode(), True
    except subprocess.TimeoutExpired:
        viewer.kill()
        _, err = viewer.communicate()
        return err.decode(), False


def end(viewer, failures, what, wanted=0):
    """Waits for the viewer to end and checks its exit code."""
    err, ended = stderr_at_end(viewer)
    if not ended:
        failures.append("%s: serialcam did not end" % what)
    elif viewer.returncode != wanted:
        failures.append("%s: exit %d, wanted %d; stderr %r" % (what, viewer.returncode, wanted, err))


def check_speed_and_stats(serialcam, display, failures):
    """--baud sets the line's speed, read back from the terminal; --stats says at
    the end what the line brought, on one line of standard error."""
    master, slave = new_pty()
    try:
        viewer = start_viewer(serialcam, slave, display, options=("--baud", "57600", "--stats"))
        if display.wait_for_window("Form1") is None:
            failures.append("--stats: Form1 did not appear")
        else:
            speeds = termios.tcgetattr(master)[4:6]
            if speeds != [termios.B57600, termios.B57600]:
                failures.append("--baud 57600: the line reads back speeds %r" % speeds)
            os.write(master, bytes([1, 2, 3]) + gray_frame(GRAY))
            if not display.shows_gray(GRAY, 10):
                failures.append("--stats: the frame was not shown")
            os.write(master, bytes([253, 7, 255]))
            time.sleep(0.2)
        viewer.send_signal(signal.SIGTERM)
        err, _ = stderr_at_end(viewer)
        wanted = ("serialcam: %s at 57600 baud: 6920 bytes, 1 whole frame, 1 short, 0 long, 0 cut, "
                  "3 bytes outside frames" % slave)
        lines = [l for l in err.splitlines() if l.startswith("serialcam: ")]
        if lines != [wanted] or viewer.returncode != 0:
            failures.append("--stats: exit %d, lines %r, wanted %r" % (viewer.returncode, lines, wanted))
    finally:
        os.close(master)


def check_frame_through_a_link(serialcam, display, failures):
    """A PORT that is a link to the terminal, as /dev/serial/by-id/ names are."""
    master, slave = new_pty()
    folder = tempfile.mkdtemp(prefix="serialcam-by-id-")
    link = os.path.join(folder, "usb-Camera_Adapter_0001-if00-port0")
    os.symlink(slave, link)
    try:
        viewer = start_viewer(serialcam, link, display)
        form = display.wait_for_window("Form1")
        if form is None:
            failures.append("PORT as a link: Form1 did not appear")
        else:
            os.write(master, gray_frame(GRAY))
            if not display.shows_gray(GRAY, 10):
                failures.append("PORT as a link: the frame was not shown")
            display.ask_to_close(form)
        end(viewer, failures, "PORT as a link, window closed")
    finally:
        os.close(master)
        os.unlink(link)
        os.rmdir(folder)


def png_size_and_kind(path):
    """(width, height, bit depth, colour type) from a PNG's header."""
    with open(path, "rb") as f:
        head = f.read(26)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big"), head[24], head[25]


def check_keeping(serialcam, display, failures):
    """--record and --save-frames on the real program: three frames shown one
    after the other give a recording of exactly the bytes sent and three
    gray pictures, numbered in order. Where strace can follow it, the
    recording's calls show every byte synced to the disk after it is written,
    each batch before the next (the order is the file's, compared), and none
    of them made by the thread that reads the line, so a slow disk or a full
    pipe never holds up the window. Returns why that was not looked at, or
    None."""
    master, slave = new_pty()
    folder = tempfile.mkdtemp(prefix="serialcam-keep-")
    recording = os.path.join(folder, "line.bin")
    frames = os.path.join(folder, "frames")
    trace = os.path.join(folder, "calls")
    sent = b""
    no_tracing = why_no_tracing()
    index = recording + ".times"
    wrapper = () if no_tracing else ("strace", "-f", "-qq", "-y", "-o", trace, "-P", recording, "-P", index,
                                     "-P", slave,
                                     "-e", "trace=" + ",".join(("read",) + WRITES + SYNCS))
    try:
        viewer = start_viewer(serialcam, slave, display, options=["--record", recording, "--save-frames", frames],
                              wrapper=wrapper)
        form = display.wait_for_window("Form1")
        if form is None:
            failures.append("keeping: Form1 did not appear")
        else:
            for level in (GRAY, GRAY + 14, GRAY + 28):
                frame = b"\x07\x08" + gray_frame(level)
                os.write(master, frame)
                sent += frame
                if not display.shows_gray(level, 10):
                    failures.append("keeping: the frame of gray %d was not shown" % level)
            display.ask_to_close(form)
        end(viewer, failures, "keeping, window closed")
        with open(recording, "rb") as f:
            if f.read() != sent:
                failures.append("keeping: the recording is not the %d bytes sent" % len(sent))
        # Beside it, one line a read: the offsets rise from 0 and stay in the recording.
        with open(index) as f:
            lines = f.read().splitlines()
        offsets = [int(line.split()[0]) for line in lines[1:]]
        if (not lines or not lines[0].startswith("serialcam-times 1 ") or offsets[:1] != [0]
                or offsets != sorted(set(offsets)) or offsets[-1] >= len(sent)):
            failures.append("keeping: the index does not name the reads of the recording:\n%s" % "\n".join(lines))
        else:
            # Played in the program again: the last frame stays, the title at its end.
            seconds = int(float(lines[-1].split()[1]))
            title = "Form1 \u2014 playing line.bin, 0:%02d of 0:%02d, at its end" % (seconds, seconds)
            player = start_viewer(serialcam, None, display, options=["--play", recording])
            played = display.wait_for_window(title, 20)
            if played is None or not display.shows_gray(GRAY + 28, 10):
                failures.append("keeping: --play did not come to its end on the last frame (%r)" % title)
            else:
                display.ask_to_close(played)
            end(player, failures, "keeping, recording played")
        names = sorted(os.listdir(frames)) if os.path.isdir(frames) else []
        wanted = ["frame-%06d.png" % n for n in (1, 2, 3)]
        if names != wanted:
            failures.append("keeping: frames folder holds %r, wanted %r" % (names, wanted))
        for name in set(names) & set(wanted):
            if png_size_and_kind(os.path.join(frames, name)) != (96, 72, 8, 0):
                failures.append("keeping: %s is not a 96 x 72 8-bit gray PNG" % name)
        if not no_tracing:
            with open(trace) as f:
                calls = f.read()
            for kept in (recording, index):
                unsynced = unsynced_writes(calls, kept)
                if "<%s>" % kept not in calls:
                    failures.append("keeping: strace saw no call on %s:\n%s" % (kept, calls))
                elif unsynced:
                    failures.append("keeping: %d calls on %s not synced or made on the line's reading "
                                    "thread, the first (%s) at line %d of strace's:\n%s"
                                    % (len(unsynced), kept, unsynced[0][1], unsynced[0][0], calls))
    finally:
        os.close(master)
        shutil.rmtree(folder, ignore_errors=True)
    return no_tracing


def check_recording_into_a_pipe_that_closes(serialcam, display, failures):
    """--record into a pipe whose reader leaves: the recording stops with a
    message, the viewer goes on showing frames and ends normally."""
    master, slave = new_pty()
    folder = tempfile.mkdtemp(prefix="serialcam-pipe-")
    pipe = os.path.join(folder, "line.pipe")
    os.mkfifo(pipe)
    # Reads a little, then goes away, as a pager that was quit does.
    reader = subprocess.Popen(["head", "-c", "10", pipe], stdout=subprocess.DEVNULL)
    try:
        viewer = start_viewer(serialcam, slave, display, options=["--record", pipe])
        if display.wait_for_window("Form1") is None:
            failures.append("pipe: Form1 did not appear")
        else:
            # The first frame reaches the reader, which then leaves; the
            # second finds the pipe closed, which a box over the window says.
            for level in (GRAY, GRAY + 14):
                os.write(master, gray_frame(level))
                if level == GRAY and not wait_for(lambda: reader.poll() is not None, 10):
                    failures.append("pipe: the reader did not get the first bytes")
            # Told by the recorder's thread, so the box may come after the
            # frame; Qt's own hidden window under the same name is no box.
            if not wait_for(lambda: any(display.height_of(w) > 20 for w in display.find_windows("serialcam")), 10):
                failures.append("pipe: no message box titled serialcam")

            def box_closed():
                # Asked again while it stays: a box still being set up may
                # miss the first request. Qt keeps a hidden window of its own
                # under the program's name, so every such window is asked.
                for window in list(display.find_windows("serialcam")):
                    display.ask_to_close(window)
                return display.shows_gray(GRAY + 14, 0.5)

            if not wait_for(box_closed, 10):
                failures.append("pipe: the frame after the recording stopped was not shown whole "
                                "once the box was closed")
            if display.find_window("Form1") is not None:
                display.ask_to_close(display.find_window("Form1"))
        err, _ = stderr_at_end(viewer)
        if viewer.returncode != 0:
            failures.append("pipe: exit %d, wanted 0" % viewer.returncode)
        if not any(l.startswith("serialcam: recording the line into " + pipe + " stopped")
                   for l in err.splitlines()):
            failures.append("pipe: no line saying the recording stopped; stderr %r" % err)
    finally:
        if reader.poll() is None:
            reader.kill()
        os.close(master)
        shutil.rmtree(folder, ignore_errors=True)


def check_ending_signals(serialcam, display, failures):
    """Each signal ends the viewer as its close button does: exit 0, the lock file gone."""
    locks = os.access(LOCK_DIR, os.W_OK)
    for number in ENDING_SIGNALS:
        what = signal.Signals(number).name
        master, slave = new_pty()
        try:
            viewer = start_viewer(serialcam, slave, display)
            if display.wait_for_window("Form1") is None:
                failures.append("%s: Form1 did not appear" % what)
            elif locks and not os.path.exists(lock_file(slave)):
                failures.append("%s: no lock file %s while the port is open" % (what, lock_file(slave)))
            viewer.send_signal(number)
            end(viewer, failures, what)
            if os.path.exists(lock_file(slave)):
                failures.append("%s: %s left behind" % (what, lock_file(slave)))
                os.unlink(lock_file(slave))
        finally:
            os.close(master)

    # Started under nohup: a logout must not end it, so SIGHUP stays ignored.
    master, slave = new_pty()
    try:
        viewer = start_viewer(serialcam, slave, display,
                              preexec_fn=lambda: (default_signals(), signal.signal(signal.SIGHUP, signal.SIG_IGN)))
        if display.wait_for_window("Form1") is None:
            failures.append("under nohup: Form1 did not appear")
        viewer.send_signal(signal.SIGHUP)
        if wait_for(lambda: viewer.poll() is not None, 1):
            failures.append("under nohup: SIGHUP ended the viewer")
        viewer.send_signal(signal.SIGTERM)
        end(viewer, failures, "under nohup, SIGTERM")
    finally:
        os.close(master)


def check_ports_that_fail(serialcam, display, failures):
    """A PORT that cannot be opened: one line naming it, the error box, no Form1, exit 1."""
    folder = tempfile.mkdtemp(prefix="serialcam-ports-")
    plain_file = os.path.join(folder, "not-a-terminal")
    open(plain_file, "w").close()
    busy_master, busy = new_pty()
    busy_lock = None
    cases = [("missing", os.path.join(folder, "ttyUSB9")), ("not a terminal", plain_file)]
    if os.access(LOCK_DIR, os.W_OK):
        # Held by a running program, as its lock file says: this test.
        busy_lock = lock_file(busy)
        with open(busy_lock, "w") as f:
            f.write("%10d\n" % os.getpid())
        cases.append(("in use", busy))
    try:
        for what, port in cases:
            viewer = start_viewer(serialcam, port, display)
            box = display.wait_for_window("serialcam")
            seen_form = display.find_window("Form1") is not None
            seen_box = box is not None
            # Asked again while it stays: a box still being set up when the
            # first request comes may miss it on a loaded machine.
            while box and viewer.poll() is None:
                display.ask_to_close(box)
                if wait_for(lambda: viewer.poll() is not None, 1):
                    break
                box = display.find_window("serialcam")
            err, _ = stderr_at_end(viewer)
            # Qt may add notes of its own (no XDG_RUNTIME_DIR, say); ours start with the name.
            lines = [l for l in err.splitlines() if l.startswith("serialcam: ")]
            if not seen_box:
                failures.append("%s PORT: no message box titled serialcam" % what)
            if seen_form:
                failures.append("%s PORT: Form1 appeared" % what)
            if len(lines) != 1 or port not in lines[0]:
                failures.append("%s PORT: wanted one line naming %s on standard error, got %r" % (what, port, lines))
            if viewer.returncode != 1:
                failures.append("%s PORT: exit %d, wanted 1" % (what, viewer.returncode))
    finally:
        if busy_lock:
            os.unlink(busy_lock)
        os.close(busy_master)
        os.unlink(plain_file)
        os.rmdir(folder)


def check_server_that_resets(serialcam, failures):
    """An X server that ends when its last client leaves (Xvfb -terminate;
    plain Xvfb and xinit's resets come from the same moment) and has no
    client but the viewer: the display check must not be the last to leave
    before Qt is connected."""
    try:
        server, number = start_xvfb(range(140, 150), ["-terminate"])
    except RuntimeError as e:
        failures.append("server that resets: %s" % e)
        return
    master, slave = new_pty()
    try:
        env = dict(os.environ, DISPLAY=":%d" % number, QT_QPA_PLATFORM="xcb")
        env.pop("WAYLAND_DISPLAY", None)
        viewer = subprocess.Popen([serialcam, slave], env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=default_signals)
        if wait_for(lambda: viewer.poll() is not None, 3):
            failures.append("server that resets: the viewer ended at the start, exit %d; stderr %r"
                            % (viewer.returncode, viewer.stderr.read().decode()))
            return
        viewer.send_signal(signal.SIGTERM)
        end(viewer, failures, "server that resets, SIGTERM")
    finally:
        os.close(master)
        # Its last client gone, it ends by itself; whatever it left goes too.
        stop_xvfb(server, number)


def main():
    serialcam, demo, version = sys.argv[1:4]
    failures = []
    check_command_lines(serialcam, demo, version, failures)

    skipped = None
    if not shutil.which("Xvfb"):
        skipped = "Xvfb is not installed: the viewer's window was not tried"
    else:
        display = Display()
        try:
            check_frame_through_a_link(serialcam, display, failures)
            check_speed_and_stats(serialcam, display, failures)
            skipped = check_keeping(serialcam, display, failures)
            check_recording_into_a_pipe_that_closes(serialcam, display, failures)
            check_ending_signals(serialcam, display, failures)
            check_ports_that_fail(serialcam, display, failures)
        finally:
            display.close()
        check_server_that_resets(serialcam, failures)

    return verdict(failures, skipped=[skipped] if skipped else [])


if __name__ == "__main__":
    sys.exit(main())
