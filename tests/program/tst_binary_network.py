#!/usr/bin/env python3
"""The real serialcam binary on a virtual X display (Xvfb) reading a port
served over the network: ser2net serving a pseudo-terminal on 127.0.0.1
with Telnet and the COM-PORT option, started by this test. The picture
shown, --baud set on the pseudo-terminal, --record byte-exact, the address
remembered as typed; ser2net stopped (the title names HOST:PORT, the last
picture stays) and started again (the pictures go on). Then nothing
listening and an unknown host name, one sentence each. Skips (exit 77)
without Xvfb or ser2net.

  tst_binary_network.py SERIALCAM
"""

import os
import shutil
import subprocess
import sys
import tempfile
import termios

# The helpers in tests/support, wherever this is run from.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from support.frames import GRAY, WHOLE_FRAME, gray_frame
from support.run import SKIP, stop, verdict, wait_for
from support.ser2net import Ser2net, free_port
from support.xdisplay import Display


def said(path):
    """The program's own lines on stderr (Qt may add some of its own)."""
    with open(path, errors="replace") as f:
        return "".join(line for line in f if line.startswith("serialcam: "))


def one_sentence(serialcam, env, folder, address, wanted, wrap=()):
    """Runs the viewer on address and whether it says wanted, alone, on stderr."""
    err_path = os.path.join(folder, "stderr-one")
    with open(err_path, "wb") as err:
        viewer = subprocess.Popen(list(wrap) + [serialcam, address], env=env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
    try:
        wait_for(lambda: said(err_path) != "", 15)
        # Tried again meanwhile, and not said again.
        wait_for(lambda: False, 1.5)
        return said(err_path) == "serialcam: " + wanted + "\n", said(err_path)
    finally:
        stop(viewer)


def main():
    serialcam = sys.argv[1]
    if not shutil.which("Xvfb"):
        print("SKIP: Xvfb is not installed")
        return SKIP
    if not shutil.which("ser2net"):
        print("SKIP: ser2net is not installed (scripts/deps.sh installs it)")
        return SKIP
    failures = []
    notes = []
    display = Display()
    folder = tempfile.mkdtemp(prefix="serialcam-network-")
    err_path = os.path.join(folder, "stderr")
    record = os.path.join(folder, "line.rec")
    viewer = None
    server = None
    try:
        server = Ser2net("telnet")
        short = "127.0.0.1:%d" % server.port
        env = dict(os.environ, DISPLAY=display.name, QT_QPA_PLATFORM="xcb",
                   XDG_CONFIG_HOME=os.path.join(folder, "config"))
        os.mkdir(env["XDG_CONFIG_HOME"])
        with open(err_path, "wb") as err:
            viewer = subprocess.Popen([serialcam, "--baud", "57600", "--record", record,
                                       server.address], env=env, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=err)
        if not wait_for(lambda: display.find_window("Form1") is not None, 10):
            failures.append("Form1 did not appear")
            return 1
        if not wait_for(lambda: termios.tcgetattr(server.master)[4] == termios.B57600, 10):
            failures.append("--baud 57600 not set on the pseudo-terminal")
        sent = gray_frame(GRAY)
        os.write(server.master, sent)
        if not display.shows_gray(GRAY, 10):
            failures.append("the first frame was not shown")

        server.pause()
        went_away = "serialcam: %s went away; waiting for it to come back\n" % server.address
        if not wait_for(lambda: said(err_path) == went_away, 10):
            failures.append("ser2net stopped: stderr %r" % said(err_path))
        waiting = "Form1 \u2014 %s went away; waiting for it" % short
        if not wait_for(lambda: display.find_window(waiting) is not None, 10):
            failures.append("ser2net stopped: no window titled %r" % waiting)
        if display.count_gray(GRAY) < WHOLE_FRAME:
            failures.append("the last picture did not stay while waiting")

        if not server.resume():
            failures.append("ser2net did not start again: " + server.output())
        is_back = "serialcam: %s is back\n" % server.address
        if not wait_for(lambda: said(err_path) == went_away + is_back, 10):
            failures.append("ser2net back: stderr %r" % said(err_path))
        # Taken again at the speed asked.
        wait_for(lambda: termios.tcgetattr(server.master)[4] == termios.B57600, 5)
        again = gray_frame(GRAY + 2)
        os.write(server.master, again)
        if not display.shows_gray(GRAY + 2, 10):
            failures.append("the frame after ser2net came back was not shown")
        sent += again

        stop(viewer)
        if viewer.returncode != 0:
            failures.append("SIGTERM: exit %d; stderr %r" % (viewer.returncode, said(err_path)))
        with open(record, "rb") as f:
            if f.read() != sent:
                failures.append("the recording is not the line's bytes as sent")
        settings = os.path.join(env["XDG_CONFIG_HOME"], "serialcam", "serialcam.ini")
        with open(settings) as f:
            text = f.read()
        if "port=%s" % server.address not in text or "baud=57600" not in text:
            failures.append("not remembered as typed: %r" % text)
        server.close()
        server = None

        # Nothing listening, and a name no one knows: one sentence each.
        port = free_port()
        ok, got = one_sentence(
            serialcam, env, folder, "socket://127.0.0.1:%d" % port,
            "nothing listens on 127.0.0.1:%d (the connection was refused): start the server "
            "there (ser2net), or check the port number" % port)
        if not ok:
            failures.append("nothing listening: stderr %r" % got)
        # The name is looked up by a name server on the loopback that is not
        # there, in a mount namespace of its own: nothing leaves the machine.
        resolv = os.path.join(folder, "resolv.conf")
        with open(resolv, "w") as f:
            f.write("nameserver 127.0.0.1\noptions attempts:1 timeout:1\n")
        hosts = os.path.join(folder, "hosts")
        with open(hosts, "w") as f:
            f.write("127.0.0.1 localhost\n")
        wrap = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                'mount --bind "$0" /etc/resolv.conf && mount --bind "$1" /etc/hosts && '
                'shift && exec "$@"', resolv, hosts]
        probe = subprocess.run(wrap + ["true"], stderr=subprocess.DEVNULL)
        if probe.returncode == 0:
            ok, got = one_sentence(
                serialcam, env, folder, "rfc2217://no-such-camera:7000",
                "cannot find the host no-such-camera of no-such-camera:7000: check how its name "
                "is written, or give its address", wrap)
            if not ok:
                failures.append("unknown name: stderr %r" % got)
        else:
            notes.append("no private mount namespace here: the unknown name was not tried")
    finally:
        if viewer and viewer.poll() is None:
            viewer.kill()
            viewer.wait()
        if server:
            server.close()
        shutil.rmtree(folder, ignore_errors=True)
        display.close()

    return verdict(failures, notes)


if __name__ == "__main__":
    sys.exit(main())
