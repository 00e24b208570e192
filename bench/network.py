#!/usr/bin/env python3
"""The real viewer on a line served by a local ser2net (rfc2217://, Telnet
with the COM-PORT option) beside the same line on a local pseudo-terminal,
both on one virtual X display in one run, each fed by a simulator of its
own: what each costs at the line's pace (CPU and wake-ups a second), the
frames a second each takes flat out, and, after ser2net was stopped and
started again, how soon the first picture is drawn after the first byte.

  bench/network.py BUILD [--seconds 20] [--baud 115200]
"""

import argparse
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tests"))
from support.run import stop, wait_for
from support.ser2net import free_port, listening
from support.xdisplay import Display


def cost(pid):
    """CPU seconds and context switches (wake-ups) of every thread of pid so far."""
    # Each thread's time on a CPU in nanoseconds: finer than the clock ticks of /proc/PID/stat.
    cpu = 0.0
    for schedstat in glob.glob("/proc/%d/task/*/schedstat" % pid):
        try:
            with open(schedstat) as f:
                cpu += int(f.read().split()[0]) / 1e9
        except OSError:
            pass
    switches = 0
    for status in glob.glob("/proc/%d/task/*/status" % pid):
        try:
            with open(status) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
        except OSError:
            pass
    return cpu, switches


class Ser2net:
    """ser2net serving the pseudo-terminal slave on a port of 127.0.0.1."""

    def __init__(self, folder, slave):
        self.port = free_port()
        self.config = os.path.join(folder, "ser2net.yaml")
        self.pidfile = os.path.join(folder, "ser2net.pid")
        with open(self.config, "w") as yaml:
            yaml.write("connection: &camera\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n"
                       "  connector: serialdev,%s,115200n81,local\n" % (self.port, slave))
        self.process = None
        self.start()

    def start(self):
        self.process = subprocess.Popen(["ser2net", "-n", "-d", "-c", self.config, "-P",
                                         self.pidfile], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: listening(self.port), 10):
            raise RuntimeError("ser2net did not start")

    def stop(self):
        stop(self.process)


class Viewer:
    """The viewer on port, its stderr lines kept with the time each came."""

    def __init__(self, serialcam, port, env, baud, frames=None):
        command = [serialcam, "--stats", "--baud", str(baud)]
        if frames:
            command += ["--save-frames", frames]
        self.process = subprocess.Popen(command + [port], env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        text=True)
        self.lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stderr:
            self.lines.append((time.monotonic(), line.rstrip("\n")))

    def end(self):
        stop(self.process)
        self.reader.join(5)
        return [line for _, line in self.lines]


def sim(serialcam_sim, baud):
    process = subprocess.Popen([serialcam_sim, "--baud", str(baud), "--pattern", "noise"],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
    return process, process.stdout.readline().strip()


def whole_frames(lines):
    """The whole frames --stats said at the end, or None."""
    for line in lines:
        if " baud: " in line and "whole frame" in line:
            return int(line.split(" baud: ")[1].split(" bytes, ")[1].split()[0].replace(",", ""))
    return None


def side_by_side(args, env, folder, baud, seconds, warm_up=3):
    """Both viewers at once: each one's CPU %, wake-ups a second and frames a second."""
    local_sim, local_pty = sim(args.sim, baud)
    net_sim, net_pty = sim(args.sim, baud)
    server = Ser2net(folder, net_pty)
    viewers = {}
    try:
        viewers["local pseudo-terminal"] = Viewer(args.serialcam, local_pty, env, 115200)
        viewers["through ser2net"] = Viewer(args.serialcam, "rfc2217://127.0.0.1:%d" % server.port,
                                            env, 115200)
        time.sleep(warm_up)
        before = {name: cost(v.process.pid) for name, v in viewers.items()}
        server_before = cost(server.process.pid)
        time.sleep(seconds)
        after = {name: cost(v.process.pid) for name, v in viewers.items()}
        server_after = cost(server.process.pid)
        figures = {}
        for name, viewer in viewers.items():
            cpu = (after[name][0] - before[name][0]) / seconds * 100
            wakes = (after[name][1] - before[name][1]) / seconds
            frames = whole_frames(viewer.end())
            figures[name] = (cpu, wakes, None if frames is None else frames / (seconds + warm_up))
        figures["ser2net itself"] = ((server_after[0] - server_before[0]) / seconds * 100,
                                     (server_after[1] - server_before[1]) / seconds, None)
        return figures
    finally:
        for viewer in viewers.values():
            if viewer.process.poll() is None:
                viewer.end()
        server.stop()
        stop(local_sim)
        stop(net_sim)


def reconnect(args, env, folder, tries=3):
    """Seconds from the line back ("is back", said at its first byte) to the first picture saved."""
    net_sim, net_pty = sim(args.sim, 115200)
    server = Ser2net(folder, net_pty)
    frames = os.path.join(folder, "frames")
    os.mkdir(frames)
    viewer = Viewer(args.serialcam, "rfc2217://127.0.0.1:%d" % server.port, env, 115200, frames)
    delays = []
    try:
        wait_for(lambda: len(os.listdir(frames)) > 0, 10)
        for _ in range(tries):
            server.stop()
            wait_for(lambda: any("went away" in line for _, line in viewer.lines[-2:]), 10)
            time.sleep(1)
            shutil.rmtree(frames)
            os.mkdir(frames)
            server.start()
            wait_for(lambda: any(line.endswith(" is back") for _, line in viewer.lines[-1:]), 10)
            back = [at for at, line in viewer.lines if line.endswith(" is back")][-1]
            wait_for(lambda: len(os.listdir(frames)) > 0, 10)
            first = min(os.stat(os.path.join(frames, name)).st_mtime_ns
                        for name in os.listdir(frames))
            # The file's time is the wall clock's; "is back" came on the monotonic one.
            offset = time.time() - time.monotonic()
            delays.append(first / 1e9 - (back + offset))
    finally:
        viewer.end()
        server.stop()
        stop(net_sim)
    return delays


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--baud", type=int, default=115200)
    args = parser.parse_args()
    args.serialcam = os.path.join(args.build, "window", "serialcam")
    args.sim = os.path.join(args.build, "tools", "sim", "serialcam-sim")
    display = Display()
    folder = tempfile.mkdtemp(prefix="serialcam-bench-network-")
    env = dict(os.environ, DISPLAY=display.name, QT_QPA_PLATFORM="xcb",
               XDG_CONFIG_HOME=os.path.join(folder, "config"))
    os.mkdir(env["XDG_CONFIG_HOME"])
    try:
        print("At the line's pace (%d baud), side by side, %g s:" % (args.baud, args.seconds))
        paced = side_by_side(args, env, folder, args.baud, args.seconds)
        for name, (cpu, wakes, fps) in paced.items():
            print("  %-22s %5.2f %% CPU, %6.1f wake-ups a second%s" %
                  (name, cpu, wakes, "" if fps is None else ", %.2f frames a second" % fps))
        local = paced["local pseudo-terminal"]
        net = paced["through ser2net"]
        print("  ratio: CPU %.2f, wake-ups %.2f" % (net[0] / local[0], net[1] / local[1]))
        print("Flat out, side by side, %g s:" % args.seconds)
        for name, (cpu, wakes, fps) in side_by_side(args, env, folder, 0, args.seconds).items():
            print("  %-22s %5.1f %% CPU, %7.1f wake-ups a second%s" %
                  (name, cpu, wakes, "" if fps is None else ", %.0f frames a second" % fps))
        delays = reconnect(args, env, folder)
        print("After ser2net is back: the first picture %s s after the first byte" %
              ", ".join("%.2f" % d for d in delays))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        display.close()


if __name__ == "__main__":
    main()
