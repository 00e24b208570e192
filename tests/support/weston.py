"""A Wayland compositor of the tests' own: Weston on its headless backend,
drawing into memory, whose screen weston-screenshooter reads back (Weston
allows that only when started with --debug)."""

import glob
import os
import shutil
import subprocess
import tempfile

from support.run import wait_for
from support.screen import Screen


class Weston:
    """Weston with one output of the given size in pixels and scale, in a
    runtime folder of its own, so its socket name is nobody else's."""

    def __init__(self, width=1024, height=768, scale=1):
        self.dir = tempfile.mkdtemp(prefix="serialcam-weston-")  # made 0700, as Wayland wants
        self.socket = "serialcam-test"
        self.log = os.path.join(self.dir, "weston.log")
        self.server = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--socket=" + self.socket, "--use-pixman", "--debug",
             "--no-config", "--idle-time=0", "--width=%d" % width, "--height=%d" % height, "--scale=%d" % scale,
             "--log=" + self.log],
            env=self.env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: os.path.exists(os.path.join(self.dir, self.socket)) or self.server.poll() is not None,
                        10) or self.server.poll() is not None:
            self.close()
            raise RuntimeError("weston did not start: " + self.read_log())

    def env(self, **extra):
        """The environment of a client of this compositor alone: no X display."""
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        env.update(XDG_RUNTIME_DIR=self.dir, WAYLAND_DISPLAY=self.socket, **extra)
        if "ASAN_OPTIONS" in env:
            # What Qt's Wayland platform and Mesa keep to the end is
            # allocated in code without frame pointers: only the slow
            # unwinder finds the names that scripts/lsan.supp gives.
            env["ASAN_OPTIONS"] += ":fast_unwind_on_malloc=0"
        return env

    def read_log(self):
        try:
            with open(self.log) as f:
                return f.read()
        except OSError:
            return ""

    def screen(self):
        """The whole screen as it is now."""
        shots = os.path.join(self.dir, "shots")
        os.makedirs(shots, exist_ok=True)
        for old in glob.glob(os.path.join(shots, "*.png")):
            os.unlink(old)
        run = subprocess.run(["weston-screenshooter"], env=self.env(), cwd=shots, capture_output=True, timeout=30)
        taken = glob.glob(os.path.join(shots, "*.png"))
        if run.returncode != 0 or len(taken) != 1:
            raise RuntimeError("weston-screenshooter: exit %d, %r" % (run.returncode, run.stderr.decode()))
        return Screen.from_png(taken[0])

    def close(self):
        if self.server.poll() is None:
            self.server.terminate()
            try:
                self.server.wait(10)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()
        shutil.rmtree(self.dir, ignore_errors=True)
