#!/usr/bin/env python3
"""serialcam under hostile conditions, on the real program: a table of
command lines and settings that came from someone else (escape sequences,
markup, a NUL in a remembered port, a speed that does not fit, a pipe in
place of the settings file, no HOME, a planted link, the console and the
pseudo-terminal multiplexer as ports, the port itself as the recording), each
with the one line the program must say and its exit code; then, on a
virtual X display (Xvfb), a recording into a pipe whose reader stops and the
program started with its standard descriptors closed. Every run gets a PORT
(a pseudo-terminal of this test) or a settings file of its own, so none can
reach the machine's first serial port. Skips (exit 77) the display part when
Xvfb is missing, and the rows that need root or strace where they are not
to be had.

  tst_hostile.py SERIALCAM
"""

import glob
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The helpers in tests/support, wherever this is run from.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from support.frames import GRAY, gray_frame
from support.run import SKIP, verdict, wait_for
from support.terminal import new_pty
from support.xdisplay import Display

NOBODY = 65534


def offscreen_env(**changes):
    """Past the display check without a display; None in changes removes a variable."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE")}
    env["QT_QPA_PLATFORM"] = "offscreen"
    for name, value in changes.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def default_signals():
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGPIPE):
        signal.signal(number, signal.SIG_DFL)


def as_nobody():
    default_signals()
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def run_until_said(command, env, preexec_fn=default_signals, seconds=20):
    """Runs command until it has said a line of its own on standard error
    and then for a moment more; one that is still running (a window or a box
    is up) is ended by SIGTERM. Returns (exit code, its lines on stderr)."""
    program = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, preexec_fn=preexec_fn)
    name = os.path.basename(command[0]) + ": "
    lines = []
    deadline = time.monotonic() + seconds
    os.set_blocking(program.stderr.fileno(), False)
    buffered = b""
    while time.monotonic() < deadline and program.poll() is None:
        try:
            chunk = os.read(program.stderr.fileno(), 65536)
        except BlockingIOError:
            chunk = None
        if chunk:
            buffered += chunk
            if any(l.startswith(name.encode()) for l in buffered.split(b"\n")[:-1]):
                time.sleep(0.3)
                break
        time.sleep(0.05)
    if program.poll() is None:
        program.send_signal(signal.SIGTERM)
    try:
        rest = program.communicate(timeout=10)[1] or b""
    except subprocess.TimeoutExpired:
        program.kill()
        rest = program.communicate()[1] or b""
    text = (buffered + rest).decode("utf-8", "replace")
    return program.returncode, [l for l in text.splitlines() if l.startswith(name)]


def hostile_cases(serialcam, port, folder):
    """(what, arguments, environment, preexec, exit code, the exact line said or
    words it must hold, words it must not hold, files that must not be there
    afterwards). A line given as a str must be said exactly; a list holds words."""
    env = offscreen_env(XDG_CONFIG_HOME=os.path.join(folder, "config"))
    escape = "\x1b]0;PWNED\x07"
    shown = "\\x1b]0;PWNED\\x07"
    sticky = os.path.join(folder, "shared")
    planted = os.path.join(sticky, "line.rec")
    unwritable = os.path.join(folder, "roots-only")
    cases = [
        # The port's own name, and one with what a terminal acts on.
        ("PORT with escapes", [os.path.join(folder, "x" + escape)], env, default_signals, 1,
         "serialcam: cannot open %s/x%s: no such device; is the camera plugged in?" % (folder, shown),
         ["\x1b", "\x07"], []),
        ("PORT with a newline", [os.path.join(folder, "x\nserialcam: forged")], env, default_signals, 1,
         "serialcam: cannot open %s/x\\nserialcam: forged: no such device; is the camera plugged in?" % folder,
         [], []),
        ("PORT not UTF-8", [os.fsencode(folder) + b"/x\xff"], env, default_signals, 1,
         "serialcam: cannot open %s/x\\xff: no such device; is the camera plugged in?" % folder, [], []),
        ("--record with escapes", ["--record", os.path.join(folder, "no" + escape, "line.rec"), port], env,
         default_signals, 2,
         "serialcam: cannot record the line into %s/no%s/line.rec: the folder %s/no%s does not exist"
         % (folder, shown, folder, shown), ["\x1b"], []),
        ("--save-frames with escapes", ["--save-frames", os.path.join(folder, "victim", "f" + escape), port],
         env, default_signals, 2, ["cannot save the frames into %s/victim/f%s" % (folder, shown)], ["\x1b"], []),
        ("unknown option with escapes", ["--bogus" + escape, port], env, default_signals, 2,
         "serialcam: unknown option '--bogus%s'; see serialcam --help" % shown, [], []),
        # The line read must not go out on a terminal, least of all the camera's.
        ("recording into the port itself", ["--record", port, port], env, default_signals, 2,
         ["cannot record the line into " + port, "the port the camera is read from"], [], []),
        ("recording into a terminal", ["--record", "/dev/ptmx", port], env, default_signals, 2,
         ["cannot record the line into /dev/ptmx", "terminal"], [], []),
        ("a planted link", ["--record", planted, port], env, default_signals, 2,
         ["cannot record the line into " + planted, "another user"], [], []),
        ("a planted link as the index", ["--record", os.path.join(sticky, "mine.rec"), port], env,
         default_signals, 2,
         ["cannot record the line into %s/mine.rec: its index %s/mine.rec.times" % (sticky, sticky),
          "another user"], [], [os.path.join(sticky, "mine.rec")]),
        ("the recording and the frames one name", ["--record", os.path.join(folder, "f"), "--save-frames",
                                                    os.path.join(folder, "f"), port], env, default_signals, 2,
         ["cannot save the frames into %s/f" % folder], [], [os.path.join(folder, "f")]),
        ("ptmx as the port", ["/dev/ptmx"], env, default_signals, 1,
         ["/dev/ptmx is the pseudo-terminal multiplexer", "not a serial port"], [], []),
        # Settings that someone else wrote.
        ("a NUL in the remembered port", [port], env, default_signals, None,
         ["the remembered port '/dev/ttyS0\\x00' holds a NUL character", "left out"], [], []),
        ("a speed that does not fit", [port], env, default_signals, None,
         ["the remembered speed '99999999999' is not one from 50 to 4000000 baud"], [], []),
        ("a pipe as the settings", [port], env, default_signals, None,
         ["serialcam.ini are a pipe, not a file"], [], []),
    ]
    if os.geteuid() == 0:
        cases += [
            ("no HOME and no account", [port], offscreen_env(HOME=None, XDG_CONFIG_HOME=None), as_nobody_unknown,
             None, ["HOME is not set and the password database names no home folder for user 54321"], [], []),
            ("--save-frames under a folder of root's", ["--save-frames", os.path.join(unwritable, "sub", "frames"),
                                                        port], env, as_nobody, 2,
             "serialcam: cannot save the frames into %s/sub/frames: no permission to write there; choose a "
             "folder of your own" % unwritable, [], []),
        ]
    return cases


def as_nobody_unknown():
    """A user the password database does not know, as in some containers."""
    default_signals()
    os.setgroups([])
    os.setgid(54321)
    os.setuid(54321)


def prepare(case, folder):
    """What a row needs on disk before it runs."""
    config = os.path.join(folder, "config", "serialcam")
    shutil.rmtree(config, ignore_errors=True)
    os.makedirs(config)
    settings = os.path.join(config, "serialcam.ini")
    if case == "a NUL in the remembered port":
        with open(settings, "w") as f:
            f.write("[line]\nbaud=115200\nport=/dev/ttyS0\\0\n")
    elif case == "a speed that does not fit":
        with open(settings, "w") as f:
            f.write("[line]\nbaud=99999999999\nport=/dev/ttyUSB7\n")
    elif case == "a pipe as the settings":
        os.mkfifo(settings)


def check_hostile_table(serialcam, failures):
    master, port = new_pty()
    folder = tempfile.mkdtemp(prefix="serialcam-hostile-")
    os.chmod(folder, 0o755)
    sticky = os.path.join(folder, "shared")
    os.mkdir(sticky)
    os.chmod(sticky, 0o1777)
    target = os.path.join(folder, "victim")
    open(target, "w").close()
    for planted in ("line.rec", "mine.rec.times"):
        os.symlink(target, os.path.join(sticky, planted))
        if os.geteuid() == 0:
            # Put there by another user.
            os.lchown(os.path.join(sticky, planted), NOBODY, NOBODY)
    os.mkdir(os.path.join(folder, "roots-only"), 0o755)
    try:
        for what, args, env, preexec, code, said, never, gone in hostile_cases(serialcam, port, folder):
            if what.startswith("a planted link") and os.geteuid() != 0:
                print("SKIP row '%s': needs root to give the link another owner" % what)
                continue
            prepare(what, folder)
            returncode, lines = run_until_said([serialcam] + args, env, preexec)
            problems = []
            if code is not None and returncode != code:
                problems.append("exit %r, wanted %d" % (returncode, code))
            if isinstance(said, str):
                if said not in lines:
                    problems.append("no line %r" % said)
            else:
                wanted = [l for l in lines if all(w in l for w in said)]
                if len(wanted) != 1:
                    problems.append("not one line with %r" % said)
            problems += ["%r said" % w for w in never if any(w in l for l in lines)]
            problems += ["%s left behind" % path for path in gone if os.path.lexists(path)]
            if os.path.getsize(target) != 0:
                problems.append("the planted link's target was written")
            if problems:
                failures.append("%s (%r): %s\n  lines: %r" % (what, args, "; ".join(problems), lines))

        # A closed stderr is a failed write, not a death by SIGPIPE.
        reader, writer = os.pipe()
        os.close(reader)
        run = subprocess.run([serialcam, "--bogus", port], env=offscreen_env(), stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=writer, preexec_fn=default_signals, timeout=30)
        os.close(writer)
        if run.returncode != 2:
            failures.append("--bogus with stderr on a closed pipe: exit %d, wanted 2" % run.returncode)
    finally:
        os.close(master)
        shutil.rmtree(folder, ignore_errors=True)


def traced_children(tracer):
    """The pids of the programs a tracer started."""
    try:
        with open("/proc/%d/task/%d/children" % (tracer.pid, tracer.pid)) as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def check_home_from_passwd(serialcam, failures):
    """Without HOME the settings are looked for in the account's home, not under /."""
    if not shutil.which("strace"):
        return "strace is not installed: where the settings are looked for without HOME was not seen"
    master, port = new_pty()
    folder = tempfile.mkdtemp(prefix="serialcam-home-")
    trace = os.path.join(folder, "calls")
    try:
        home = pwd.getpwuid(os.getuid()).pw_dir
        env = offscreen_env(HOME=None, XDG_CONFIG_HOME=None,
                            ASAN_OPTIONS=":".join(filter(None, (os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"))))
        tracer = subprocess.Popen(["strace", "-f", "-qq", "-o", trace, "-e", "trace=open,openat", serialcam, port],
                                  env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, preexec_fn=default_signals)
        # Ended as a user ends it, by the program's own signal, once its window is up.
        time.sleep(3)
        for pid in traced_children(tracer):
            os.kill(pid, signal.SIGTERM)
        try:
            tracer.wait(timeout=10)
        except subprocess.TimeoutExpired:
            tracer.kill()
            tracer.wait()
        with open(trace) as f:
            calls = f.read()
        wanted = '"%s/.config/serialcam/serialcam.ini"' % home
        if wanted not in calls or '"/.config/serialcam' in calls:
            failures.append("no HOME: the settings were not looked for as %s alone:\n%s"
                            % (wanted, "\n".join(l for l in calls.splitlines() if "serialcam.ini" in l)))
    finally:
        os.close(master)
        shutil.rmtree(folder, ignore_errors=True)
    return None


def send(master, data, failures, what):
    """Writes data to the line within 10 s: a viewer that stopped reading
    makes a row fail, not the test hang."""
    os.set_blocking(master, False)
    deadline = time.monotonic() + 10
    while data and time.monotonic() < deadline:
        try:
            data = data[os.write(master, data):]
        except BlockingIOError:
            time.sleep(0.01)
    if data:
        failures.append("%s: the viewer stopped reading its line" % what)
        return False
    return True


def start_viewer(serialcam, args, display, preexec_fn=default_signals, stdio=subprocess.DEVNULL):
    env = dict(os.environ, DISPLAY=display.name, QT_QPA_PLATFORM="xcb")
    env.pop("WAYLAND_DISPLAY", None)
    return subprocess.Popen([serialcam] + args, env=env, stdin=stdio, stdout=stdio, stderr=subprocess.PIPE
                            if stdio == subprocess.DEVNULL else stdio, preexec_fn=preexec_fn)


def ended_within(viewer, seconds):
    """Whether the viewer ended within seconds after now; killed if not."""
    if wait_for(lambda: viewer.poll() is not None, seconds):
        return True
    viewer.kill()
    viewer.wait()
    return False


def check_stopped_reader(serialcam, display, failures):
    """--record into a pipe whose reader stops: the frames go on, SIGTERM ends
    the viewer within a second, and every byte sent before the reader stopped
    reached it, in order; left long enough, the stop is said once."""
    for wait_for_stop in (False, True):
        what = "stopped reader" + (", told" if wait_for_stop else "")
        master, port = new_pty()
        folder = tempfile.mkdtemp(prefix="serialcam-stopped-")
        pipe = os.path.join(folder, "line.pipe")
        kept = os.path.join(folder, "kept")
        os.mkfifo(pipe)
        reader = subprocess.Popen(["sh", "-c", 'exec cat "$1" > "$2"', "sh", pipe, kept])
        time.sleep(0.3)  # the reader's open, which waits for the viewer's
        viewer = None
        try:
            viewer = start_viewer(serialcam, ["--record", pipe, port], display)
            if display.wait_for_window("Form1", process=viewer) is None:
                failures.append("%s: Form1 did not appear" % what)
                continue
            before = b"".join(b"\x07" + gray_frame(level) for level in (GRAY, GRAY + 14))
            send(master, before, failures, what)
            if not wait_for(lambda: os.path.exists(kept) and os.path.getsize(kept) == len(before), 10):
                failures.append("%s: the reader did not get the first bytes" % what)
            reader.send_signal(signal.SIGSTOP)
            # Far more than the pipe holds, and a last frame that must still be shown.
            for n in range(40):
                if not send(master, gray_frame(GRAY + 28 + n % 2 * 14), failures, what):
                    break
                time.sleep(0.01)
            send(master, gray_frame(GRAY + 56), failures, what)
            if not display.shows_gray(GRAY + 56, 10):
                failures.append("%s: the frames sent after the reader stopped were not shown" % what)
            err = b""
            if wait_for_stop:
                os.set_blocking(viewer.stderr.fileno(), False)

                def said_stop():
                    nonlocal err
                    try:
                        err += os.read(viewer.stderr.fileno(), 65536)
                    except BlockingIOError:
                        pass
                    return b"stopped: its reader" in err

                if not wait_for(said_stop, 15):
                    failures.append("%s: the stop was not said" % what)
                os.set_blocking(viewer.stderr.fileno(), True)
            viewer.send_signal(signal.SIGTERM)
            if not ended_within(viewer, 1.0):
                failures.append("%s: SIGTERM did not end the viewer within a second" % what)
            err = (err + viewer.stderr.read()).decode()
            told = [l for l in err.splitlines() if "stopped: its reader has taken nothing" in l]
            if len(told) != (1 if wait_for_stop else 0) or \
                    any(not l.startswith("serialcam: recording the line into " + pipe) for l in told):
                failures.append("%s: %d lines saying the recording stopped; stderr %r" % (what, len(told), err))
            reader.send_signal(signal.SIGCONT)
            reader.wait(timeout=10)
            with open(kept, "rb") as f:
                got = f.read()
            if not got.startswith(before):
                failures.append("%s: the reader lacks the bytes sent before it stopped" % what)
        finally:
            if viewer is not None and viewer.poll() is None:
                viewer.kill()
                viewer.wait()
            if reader.poll() is None:
                reader.send_signal(signal.SIGCONT)
                reader.kill()
                reader.wait()
            os.close(master)
            shutil.rmtree(folder, ignore_errors=True)


def check_settings_told_into_a_pipe(serialcam, display, failures):
    """Settings of thousands of bad lines, said into a pipe: one line for each
    key refused, with how many more were like it, none longer than a line
    may be; and into a pipe already full that nobody reads, the window still
    opens and SIGTERM still ends the viewer at once."""
    for full in (False, True):
        what = "settings told into a pipe" + (" nobody reads" if full else "")
        master, port = new_pty()
        folder = tempfile.mkdtemp(prefix="serialcam-toldpipe-")
        read_end, write_end = os.pipe()
        viewer = None
        try:
            os.makedirs(os.path.join(folder, "serialcam"))
            with open(os.path.join(folder, "serialcam", "serialcam.ini"), "w") as f:
                f.write("[line]\nbaud=fast\n[inspector]\npalette=pink\n" + "zoom=big\n" * 6000)
            if full:
                os.set_blocking(write_end, False)
                try:
                    while True:
                        os.write(write_end, b"x" * 4096)
                except BlockingIOError:
                    pass
                os.set_blocking(write_end, True)
            env = dict(os.environ, DISPLAY=display.name, QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=folder)
            env.pop("WAYLAND_DISPLAY", None)
            sanitizer_log = os.path.join(folder, "sanitizer")
            if full:
                # A sanitized build reports at exit on standard error too, and
                # would wait on the full pipe itself: its report goes to a file.
                for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
                    env[name] = ":".join(filter(None, [env.get(name), "log_path=" + sanitizer_log]))
            viewer = subprocess.Popen([serialcam, port], env=env, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=write_end,
                                      preexec_fn=default_signals)
            os.close(write_end)
            write_end = None
            if not wait_for(lambda: display.find_window("Form1") is not None, 10):
                failures.append("%s: Form1 did not appear" % what)
            viewer.send_signal(signal.SIGTERM)
            if not ended_within(viewer, 1.0):
                failures.append("%s: SIGTERM did not end the viewer within a second" % what)
            if full:
                for report in glob.glob(sanitizer_log + ".*"):
                    with open(report, errors="replace") as f:
                        text = f.read()
                    if "ERROR" in text:
                        failures.append("%s: the sanitizer reported: %s" % (what, text[:2000]))
                continue
            with os.fdopen(read_end, "rb") as f:
                read_end = None
                err = f.read().decode("utf-8", "replace")
            lines = err.splitlines()
            zoom = [l for l in lines if "remembered zoom 'big'" in l]
            if len(zoom) != 1 or "(and 5,999 more like it)" not in zoom[0]:
                failures.append("%s: the 6,000 bad zooms were not one line with their count: %r"
                                % (what, zoom[:3]))
            for words in ("remembered palette 'pink'", "remembered speed 'fast'"):
                if len([l for l in lines if words in l]) != 1:
                    failures.append("%s: %r not said once: %r" % (what, words, err[:2000]))
            if any(len(l.encode()) > 1000 for l in lines) or len(err) > 4000:
                failures.append("%s: %d bytes in %d lines, the longest %d"
                                % (what, len(err), len(lines), max(map(len, lines), default=0)))
        finally:
            if viewer is not None and viewer.poll() is None:
                viewer.kill()
                viewer.wait()
            for end in (read_end, write_end):
                if end is not None:
                    os.close(end)
            os.close(master)
            shutil.rmtree(folder, ignore_errors=True)


def shown_box_height(serialcam, display, port, failures, what):
    """The height of the error box the viewer shows for port, or None; ends the viewer."""
    viewer = start_viewer(serialcam, [port], display)
    height = None
    try:
        def box_up():
            nonlocal height
            for window in display.find_windows("serialcam"):
                h = display.height_of(window)
                if h > 20:
                    height = h
            return height is not None

        if not wait_for(box_up, 10):
            failures.append("%s: no message box" % what)
        time.sleep(0.5)  # laid out in full
        box_up()
    finally:
        viewer.send_signal(signal.SIGTERM)
        if not ended_within(viewer, 10):
            failures.append("%s: SIGTERM did not end the viewer" % what)
    return height


def check_markup_in_boxes(serialcam, display, failures):
    """A name that looks like markup is shown as it is: the box for
    '/tmp/<h1>HUGE</h1>' stands as high as the box for a name of the same
    characters' kind without markup, where a heading would make it taller;
    and a program's name in an \"in use by\" box, escaped as on stderr."""
    folder = tempfile.mkdtemp(prefix="serialcam-markup-")
    try:
        marked = shown_box_height(serialcam, display, os.path.join(folder, "<h1>HUGE</h1>"), failures, "markup")
        plain = shown_box_height(serialcam, display, os.path.join(folder, "(h1)HUGE(/h1)"), failures, "no markup")
        if marked is not None and plain is not None and marked != plain:
            failures.append("markup: the box for a name with markup is %d pixels high, %d without" % (marked, plain))
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    master, port = new_pty()
    name = "<b>x</b>\x1b]0;"
    holder = subprocess.Popen(
        [sys.executable, "-c", "import fcntl, os, sys, time\n"
         "open('/proc/self/comm', 'w').write(sys.argv[2])\n"
         "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
         "fcntl.flock(fd, fcntl.LOCK_EX)\n"
         "print('held', flush=True)\n"
         "time.sleep(60)\n", port, name], stdout=subprocess.PIPE)
    try:
        holder.stdout.readline()
        returncode, lines = run_until_said([serialcam, port], offscreen_env(), default_signals)
        wanted = "serialcam: %s is in use by <b>x</b>\\x1b]0; (pid %d)" % (port, holder.pid)
        if returncode != 1 or wanted not in lines:
            failures.append("a holder's name: exit %r, wanted 1 and %r; lines %r" % (returncode, wanted, lines))
    finally:
        holder.kill()
        holder.wait()
        os.close(master)


def check_closed_descriptors(serialcam, display, failures):
    """Started with its standard descriptors closed (>&- 2>&-, then <&- as well,
    with and without a recording): each closed one is /dev/null, so nothing the
    program opens takes its number; the recording holds exactly the bytes sent
    and none of the program's own messages, the title still follows the line
    after a message was said, and SIGTERM ends it."""
    for closed, record in (((1, 2), True), ((0, 1, 2), True), ((0, 1, 2), False)):
        what = "closed %s%s" % (",".join(str(fd) for fd in closed), "" if record else ", no recording")
        master, port = new_pty()
        folder = tempfile.mkdtemp(prefix="serialcam-closed-")
        recording = os.path.join(folder, "line.rec")

        def close_them():
            default_signals()
            for fd in closed:
                os.close(fd)

        env = dict(os.environ, DISPLAY=display.name, QT_QPA_PLATFORM="xcb")
        env.pop("WAYLAND_DISPLAY", None)
        viewer = subprocess.Popen([serialcam, "--stats"] + (["--record", recording] if record else []) + [port],
                                  env=env, preexec_fn=close_them)
        try:
            if display.wait_for_window("Form1", process=viewer) is None:
                failures.append("%s: Form1 did not appear" % what)
                continue
            # Whichever file, socket or display connection would have got them.
            for fd in closed:
                held = os.readlink("/proc/%d/fd/%d" % (viewer.pid, fd))
                if held != "/dev/null":
                    failures.append("%s: descriptor %d is %s, not /dev/null" % (what, fd, held))
            sent = b"\x01\x02" + gray_frame(GRAY) + gray_frame(GRAY + 14)
            send(master, sent, failures, what)
            if not display.shows_gray(GRAY + 14, 10):
                failures.append("%s: the frames were not shown" % what)
            # The line goes away and comes back: said on stderr (now /dev/null)
            # and in the title, which must go on following it.
            os.close(master)
            master = None
            if not wait_for(lambda: any("went away" in (display.title_of(w) or "")
                                        for w in display.find_windows("Form1")), 10):
                failures.append("%s: the title did not say the line went away" % what)
            viewer.send_signal(signal.SIGTERM)
            if not ended_within(viewer, 5):
                failures.append("%s: SIGTERM did not end the viewer" % what)
            elif viewer.returncode != 0:
                failures.append("%s: exit %d, wanted 0" % (what, viewer.returncode))
            if record:
                with open(recording, "rb") as f:
                    got = f.read()
                if got != sent:
                    failures.append("%s: the recording is not the %d bytes sent (%d bytes, %r...)"
                                    % (what, len(sent), len(got), got[:80]))
        finally:
            if viewer.poll() is None:
                viewer.kill()
                viewer.wait()
            if master is not None:
                os.close(master)
            shutil.rmtree(folder, ignore_errors=True)


def main():
    serialcam = sys.argv[1]
    failures = []
    skipped = []
    check_hostile_table(serialcam, failures)
    why = check_home_from_passwd(serialcam, failures)
    if why:
        skipped.append(why)
    if os.geteuid() != 0:
        skipped.append("not root: the rows as another user were not run")
    if not shutil.which("Xvfb"):
        skipped.append("Xvfb is not installed: the viewer's window was not tried")
    else:
        display = Display()
        try:
            check_markup_in_boxes(serialcam, display, failures)
            check_stopped_reader(serialcam, display, failures)
            check_settings_told_into_a_pipe(serialcam, display, failures)
            check_closed_descriptors(serialcam, display, failures)
        finally:
            display.close()
    return verdict(failures, skipped=skipped)


if __name__ == "__main__":
    sys.exit(main())
