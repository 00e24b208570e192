#!/usr/bin/env python3
"""serialcam --no-window where there is no display at all (no DISPLAY, no
WAYLAND_DISPLAY, no QT_QPA_PLATFORM), on a pseudo-terminal this test feeds:
the recording byte for byte, a timelapse (--every) whose pictures are the
small view's, --stats at the end, the port's settings and lock files given
back, exit 0 on SIGTERM, SIGINT and SIGHUP; a recording played back into
frames as fast as it goes, ending by itself; a port not there at the start;
the line's loss and return, a line each, with the frames going on. Every run
gets a PORT of this test's own. And the demo with no window.

  tst_nowindow.py SERIALCAM SERIALCAM_DEMO
"""

import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

# The helpers in tests/support, wherever this is run from.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from support.run import verdict, wait_for
from support.terminal import LOCK_DIR, locks_of, new_pty, set_as_owner, settings_of

ENDING_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)

def no_display_env():
    """An ssh session without X forwarding, or a service: no display of any kind."""
    return {k: v for k, v in os.environ.items()
            if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE")}


def default_signals():
    for number in ENDING_SIGNALS:
        signal.signal(number, signal.SIG_DFL)


def ramp_frame(base):
    """A frame whose value is base + column, so a picture shows which frame
    it is and which way it is turned."""
    return bytes([253]) + bytes(base + col for _ in range(72) for col in range(96)) + bytes([255])


def gray_png(path):
    """(width, height, pixels) of an 8-bit gray PNG, else None."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    at, header, packed = 8, None, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            packed += body
    if not header or header[2:5] != (8, 0, 0) or header[6] != 0:
        return None
    width, height = header[:2]
    raw = zlib.decompress(packed)
    pixels, above = [], [0] * width
    for y in range(height):
        kind, row = raw[y * (width + 1)], list(raw[y * (width + 1) + 1:(y + 1) * (width + 1)])
        for x in range(width):
            left = row[x - 1] if x else 0
            corner = above[x - 1] if x else 0
            if kind == 1:
                row[x] = (row[x] + left) & 255
            elif kind == 2:
                row[x] = (row[x] + above[x]) & 255
            elif kind == 3:
                row[x] = (row[x] + (left + above[x]) // 2) & 255
            elif kind == 4:
                p = left + above[x] - corner
                pa, pb, pc = abs(p - left), abs(p - above[x]), abs(p - corner)
                row[x] = (row[x] + (left if pa <= pb and pa <= pc else above[x] if pb <= pc else corner)) & 255
        pixels += row
        above = row
    return width, height, pixels


def ramp_problems(path, base):
    """What is wrong with path as the small view's picture of ramp_frame(base),
    which shows the frame as sent, its first column at the left (as the
    window's Picture1 does)."""
    picture = gray_png(path)
    if picture is None or picture[:2] != (96, 72):
        return "%s is not a 96 x 72 8-bit gray PNG" % path
    wanted = [base + x for _ in range(72) for x in range(96)]
    return None if picture[2] == wanted else "%s is not the frame of base %d" % (path, base)


class Run:
    """serialcam --no-window (or the demo) with its standard error in a file."""

    def __init__(self, program, args, folder):
        self.err_path = os.path.join(folder, "stderr-%d" % time.monotonic_ns())
        with open(self.err_path, "wb") as err:
            self.process = subprocess.Popen([program, "--no-window", *args], env=no_display_env(),
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=err, preexec_fn=default_signals)

    def said(self):
        with open(self.err_path) as f:
            return f.read().splitlines()

    def waits_for(self, line, seconds=10):
        return wait_for(lambda: line in self.said(), seconds)

    def end(self, number=signal.SIGTERM):
        """Sends number and waits: the exit status, or None when it did not end."""
        if self.process.poll() is None:
            self.process.send_signal(number)
        try:
            return self.process.wait(20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None


def check_timelapse(serialcam, folder, failures):
    """The line recorded and a timelapse kept, then played back into frames."""
    master, slave = new_pty()
    recording = os.path.join(folder, "line.rec")
    frames = os.path.join(folder, "frames")
    run = None
    try:
        set_as_owner(master, 250000)
        before = settings_of(master)
        run = Run(serialcam, ["--record", recording, "--save-frames", frames, "--every", "1", "--stats",
                              slave], folder)
        taken = "serialcam: reading %s at 115200 baud with no window; Ctrl+C or SIGTERM ends it" % slave
        if not run.waits_for(taken):
            failures.append("timelapse: no line saying the line is taken; stderr %r" % run.said())
            return
        if os.access(LOCK_DIR, os.W_OK) and not locks_of(run.process.pid):
            failures.append("timelapse: no lock file while the port is open")
        # Two groups a second and a half apart, each frame in a read of its
        # own: the first frame of each group is kept.
        sent = b"\x01\x02"
        os.write(master, sent)
        for base in (0, 10, 20, None, 100, 110, 120):
            if base is None:
                time.sleep(1.5)
                continue
            frame = ramp_frame(base)
            os.write(master, frame)
            sent += frame
            time.sleep(0.1)
        wanted = [os.path.join(frames, "frame-%06d.png" % n) for n in (1, 2)]
        wait_for(lambda: os.path.exists(wanted[-1]) and os.path.getsize(recording) == len(sent), 10)
        status = run.end(signal.SIGTERM)
        if status != 0:
            failures.append("timelapse: SIGTERM gave exit %r, wanted 0; stderr %r" % (status, run.said()))
        names = sorted(os.listdir(frames))
        if names != [os.path.basename(p) for p in wanted]:
            failures.append("timelapse: the folder holds %r, wanted the first frame of each burst" % names)
        else:
            failures += filter(None, (ramp_problems(wanted[0], 0), ramp_problems(wanted[1], 100)))
        with open(recording, "rb") as f:
            if f.read() != sent:
                failures.append("timelapse: the recording is not the %d bytes sent" % len(sent))
        stats = [l for l in run.said() if l.startswith("serialcam: %s at 115200 baud: " % slave)]
        if len(stats) != 1 or "6 whole" not in stats[0]:
            failures.append("timelapse: no --stats line with 6 whole frames; stderr %r" % run.said())
        if settings_of(master) != before:
            failures.append("timelapse: the port's settings were not given back")
        if locks_of(run.process.pid):
            failures.append("timelapse: lock files left behind: %r" % locks_of(run.process.pid))
    finally:
        if run and run.process.poll() is None:
            run.end(signal.SIGKILL)
        os.close(master)

    # Played back with no window: as fast as it goes, every frame, and the end by itself.
    played = os.path.join(folder, "played")
    run = Run(serialcam, ["--play", recording, "--save-frames", played, "--stats"], folder)
    try:
        run.process.wait(30)
    except subprocess.TimeoutExpired:
        failures.append("played: --no-window --play did not end at the recording's end")
        run.end(signal.SIGKILL)
        return
    if run.process.returncode != 0:
        failures.append("played: exit %d, wanted 0; stderr %r" % (run.process.returncode, run.said()))
    names = sorted(os.listdir(played)) if os.path.isdir(played) else []
    if names != ["frame-%06d.png" % n for n in range(1, 7)]:
        failures.append("played: the folder holds %r, wanted the 6 frames recorded" % names)
    else:
        failures += filter(None, (ramp_problems(os.path.join(played, name), base)
                                  for name, base in zip(names, (0, 10, 20, 100, 110, 120))))
    if not any("6 whole" in l for l in run.said()):
        failures.append("played: no --stats line with 6 whole frames; stderr %r" % run.said())


def check_ending_signals(serialcam, folder, failures):
    """SIGINT and SIGHUP end it as SIGTERM does: exit 0, the lock file gone."""
    for number in ENDING_SIGNALS[1:]:
        what = signal.Signals(number).name
        master, slave = new_pty()
        try:
            run = Run(serialcam, [slave], folder)
            if not run.waits_for("serialcam: reading %s at 115200 baud with no window; "
                                 "Ctrl+C or SIGTERM ends it" % slave):
                failures.append("%s: the line was not taken; stderr %r" % (what, run.said()))
            status = run.end(number)
            if status != 0:
                failures.append("%s: exit %r, wanted 0; stderr %r" % (what, status, run.said()))
            if locks_of(run.process.pid):
                failures.append("%s: lock files left behind: %r" % (what, locks_of(run.process.pid)))
        finally:
            os.close(master)


def check_port_missing(serialcam, folder, failures):
    """A port not there at the start (a service started before the camera is
    plugged in): one line naming it, exit 1, and no empty recording left for
    each try."""
    recording = os.path.join(folder, "try.rec")
    port = os.path.join(folder, "ttyUSB9")
    run = Run(serialcam, ["--record", recording, port], folder)
    try:
        status = run.process.wait(20)
    except subprocess.TimeoutExpired:
        status = run.end(signal.SIGKILL)
    lines = [l for l in run.said() if l.startswith("serialcam: ")]
    if status != 1 or len(lines) != 1 or port not in lines[0]:
        failures.append("port missing: exit %r, stderr %r; wanted 1 and one line naming %s"
                        % (status, run.said(), port))
    if os.path.lexists(recording):
        failures.append("port missing: %s left behind" % recording)


def point(link, target):
    os.symlink(target, link + ".next")
    os.replace(link + ".next", link)


def check_replug(serialcam, folder, failures):
    """The line's other side closes and its link goes; the link comes back on
    a new line: a line for each, and the frames go on into the folder."""
    first, first_slave = new_pty()
    second, second_slave = new_pty()
    masters = [first, second]
    link = os.path.join(folder, "usb-Camera_Adapter_0001-if00-port0")
    frames = os.path.join(folder, "replug-frames")
    point(link, first_slave)
    run = Run(serialcam, ["--save-frames", frames, link], folder)
    try:
        ours = lambda: [l for l in run.said() if l.startswith("serialcam: ")]
        taken = "serialcam: reading %s at 115200 baud with no window; Ctrl+C or SIGTERM ends it" % link
        away = "serialcam: %s went away; waiting for it to come back" % link
        back = "serialcam: %s is back" % link
        if not run.waits_for(taken):
            failures.append("replug: the line was not taken; stderr %r" % run.said())
            return
        os.write(first, ramp_frame(0))
        wait_for(lambda: os.path.exists(os.path.join(frames, "frame-000001.png")), 10)
        os.close(first)
        masters.remove(first)
        os.unlink(link)
        if not run.waits_for(away):
            failures.append("replug: no line saying the line went away; stderr %r" % run.said())
        point(link, second_slave)
        if not run.waits_for(back):
            failures.append("replug: no line saying the line is back; stderr %r" % run.said())
        os.write(second, ramp_frame(50))
        second_frame = os.path.join(frames, "frame-000002.png")
        if not wait_for(lambda: os.path.exists(second_frame), 10):
            failures.append("replug: the frame after the line came back was not saved")
        status = run.end(signal.SIGTERM)
        if status != 0:
            failures.append("replug: exit %r, wanted 0; stderr %r" % (status, run.said()))
        elif ours() != [taken, away, back]:
            failures.append("replug: stderr %r, wanted %r" % (ours(), [taken, away, back]))
        if os.path.exists(second_frame) and ramp_problems(second_frame, 50):
            failures.append(ramp_problems(second_frame, 50))
    finally:
        if run.process.poll() is None:
            run.end(signal.SIGKILL)
        for master in masters:
            os.close(master)


def check_demo(demo, folder, failures):
    """serialcam-demo --no-window: the simulated camera's frames counted, and
    said when Ctrl+C ends it; with --network, through a ser2net of its own on
    the loopback, which ends with it."""
    ways = [("demo", [], "serialcam-demo: reading /dev/pts/")]
    if shutil.which("ser2net"):
        ways.append(("demo --network", ["--network"], "serialcam-demo: reading rfc2217://127.0.0.1:"))
    else:
        print("NOTE: ser2net is not installed; the demo's network way is not tried")
    for what, args, reading in ways:
        run = Run(demo, ["--fps", "20", *args], folder)
        try:
            if not wait_for(lambda: any(l.startswith(reading) for l in run.said()), 10):
                failures.append("%s: the line was not taken; stderr %r" % (what, run.said()))
            time.sleep(1)
            servers = [pid for pid in children_of(run.process.pid) if program_of(pid) == "ser2net"]
            status = run.end(signal.SIGINT)
            stats = [l for l in run.said() if " baud: " in l]
            if status != 0 or len(stats) != 1 or " 0 whole" in stats[0]:
                failures.append("%s: exit %r, stderr %r; wanted 0 and the frames counted"
                                % (what, status, run.said()))
            if args and (len(servers) != 1 or any(os.path.exists("/proc/%d" % p) for p in servers)):
                failures.append("%s: its ser2net %r did not end with it" % (what, servers))
        finally:
            if run.process.poll() is None:
                run.end(signal.SIGKILL)


def children_of(pid):
    """The pids whose parent is pid."""
    found = []
    for other in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % other) as f:
                if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                    found.append(int(other))
        except (OSError, IndexError, ValueError):
            pass
    return found


def program_of(pid):
    """The program name of pid, or "" once it has ended."""
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def main():
    serialcam, demo = sys.argv[1:3]
    failures = []
    folder = tempfile.mkdtemp(prefix="serialcam-nowindow-")
    try:
        check_timelapse(serialcam, folder, failures)
        check_ending_signals(serialcam, folder, failures)
        check_port_missing(serialcam, folder, failures)
        check_replug(serialcam, folder, failures)
        check_demo(demo, folder, failures)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return verdict(failures)


if __name__ == "__main__":
    sys.exit(main())
