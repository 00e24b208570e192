#!/usr/bin/env python3
"""ser2net serving a pseudo-terminal on 127.0.0.1, as a test starts it: its
YAML written by the test into a folder of its own, a free port, Telnet with
the COM-PORT option (rfc2217) or raw TCP, and stopped cleanly at the end.

As a module:

    with Ser2net("telnet") as server:
        connect to server.address ("rfc2217://127.0.0.1:PORT"), and write the
        line's bytes into server.master

Run as a program, it starts one and runs a test program beside it, which
finds the address in SERIALCAM_SER2NET_ADDRESS and the pseudo-terminal's
master, open, as the descriptor in SERIALCAM_SER2NET_LINE; skips (exit 77)
where ser2net is not installed:

  ser2net.py telnet|raw PROGRAM [ARGUMENTS...]
"""

import os
import shutil
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from support.run import skip, stop, wait_for
from support.terminal import new_pty

# The accepter's first word, and the scheme serialcam takes for it.
PROTOCOLS = {"telnet": ("telnet(rfc2217),tcp", "rfc2217"), "raw": ("tcp", "socket")}


def free_port():
    """A TCP port on 127.0.0.1 that nothing listened on a moment ago."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def listening(port):
    """Whether something listens on 127.0.0.1:port, read from /proc/net/tcp
    rather than by connecting, which would open the line."""
    wanted = "0100007F:%04X" % port
    with open("/proc/net/tcp") as table:
        next(table)
        for row in table:
            fields = row.split()
            if fields[1] == wanted and fields[3] == "0A":  # LISTEN
                return True
    return False


class Ser2net:
    """ser2net serving a new pseudo-terminal; the test owns master and writes
    the camera's bytes into it. baud is the port's speed until a client sets
    another."""

    def __init__(self, protocol="telnet", baud=9600):
        if not shutil.which("ser2net"):
            raise FileNotFoundError("ser2net is not installed (scripts/deps.sh installs it)")
        accepter, scheme = PROTOCOLS[protocol]
        self.master, self.slave = new_pty()
        self.dir = tempfile.mkdtemp(prefix="serialcam-ser2net-")
        self.process = None
        try:
            # A port free when asked may be taken before ser2net binds it:
            # then it ends at once, and another port is tried.
            for _ in range(5):
                self.port = free_port()
                config = os.path.join(self.dir, "ser2net.yaml")
                with open(config, "w") as yaml:
                    yaml.write("connection: &camera\n"
                               "  accepter: %s,127.0.0.1,%d\n"
                               "  connector: serialdev,%s,%dn81,local\n"
                               % (accepter, self.port, self.slave, baud))
                self.config = config
                if self._run():
                    break
            if self.process is None:
                raise RuntimeError("ser2net did not start: " + self.output())
        except BaseException:
            self.close()
            raise
        self.address = "%s://127.0.0.1:%d" % (scheme, self.port)

    def _run(self):
        """Starts ser2net on self.config; whether it listens."""
        self.log = open(os.path.join(self.dir, "ser2net.log"), "a+")
        # -n: in the foreground; -d: no daemon, so it ends with us.
        self.process = subprocess.Popen(
            ["ser2net", "-n", "-d", "-c", self.config, "-P", os.path.join(self.dir, "pid")],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        if wait_for(lambda: listening(self.port) or self.process.poll() is not None, 10) \
                and self.process.poll() is None:
            return True
        stop(self.process)
        self.log.close()
        self.process = None
        return False

    def pause(self):
        """Stops ser2net, keeping its pseudo-terminal and port for resume()."""
        if self.process is not None:
            stop(self.process)
            self.log.close()
            self.process = None

    def resume(self):
        """Starts ser2net again on the same port; whether it listens."""
        return self.process is not None or self._run()

    def output(self):
        """What ser2net printed so far."""
        with open(os.path.join(self.dir, "ser2net.log")) as log:
            return log.read()

    def close(self):
        """Stops ser2net (SIGTERM, then SIGKILL) and removes what it was given."""
        if self.process is not None:
            stop(self.process)
            self.log.close()
            self.process = None
        if self.master is not None:
            os.close(self.master)
            self.master = None
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in PROTOCOLS:
        sys.exit("usage: ser2net.py telnet|raw PROGRAM [ARGUMENTS...]")
    if not shutil.which("ser2net"):
        skip("ser2net is not installed (scripts/deps.sh installs it)")
    with Ser2net(sys.argv[1]) as server:
        env = dict(os.environ, SERIALCAM_SER2NET_ADDRESS=server.address,
                   SERIALCAM_SER2NET_LINE=str(server.master))
        code = subprocess.call(sys.argv[2:], env=env, pass_fds=[server.master])
        if code != 0:
            print("ser2net said:\n" + server.output())
        return code


if __name__ == "__main__":
    sys.exit(main())
