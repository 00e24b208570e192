"""The viewer on its default port, the first serial port's path, with a
pseudo-terminal bound over that path in a private mount namespace: the
machine's own port, its console here, is never opened."""

import atexit
import os
import shutil
import subprocess
import tempfile

FIRST_PORT = "/dev/ttyS0"


def why_not_bindable():
    """None when a pseudo-terminal can be bound over the first port here, else why not."""
    if os.geteuid() != 0:
        return "binding a pseudo-terminal over %s needs root" % FIRST_PORT
    if not os.path.exists(FIRST_PORT):
        return "%s does not exist here, so nothing can be bound over it" % FIRST_PORT
    if not shutil.which("unshare"):
        return "unshare is not installed"
    if subprocess.run(["unshare", "--mount", "--propagation", "private", "true"]).returncode != 0:
        return "no private mount namespace can be made here"
    return None


def run_on_first_port(binary, slave, env):
    """binary, started with no PORT, where slave (or nothing at all, when
    None) is at the first serial port's path. Neither a port the user
    remembered nor a USB adapter plugged into this machine may take its
    place: the configuration folder is a new one, and the machine's list of
    terminals is hidden from it."""
    hide = 'mount -t tmpfs none /sys/class/tty && '
    if slave:
        script = hide + 'mount --bind "$1" "$2" && exec "$0"'
    else:
        script = hide + 'mount -t tmpfs none /dev && exec "$0"'  # no first serial port at all
    config = tempfile.mkdtemp(prefix="serialcam-config-")
    atexit.register(shutil.rmtree, config, ignore_errors=True)  # gone with the test
    env = dict(env, XDG_CONFIG_HOME=config)
    return subprocess.Popen(["unshare", "--mount", "--propagation", "private", "sh", "-c", script,
                             binary, slave or "", FIRST_PORT],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
