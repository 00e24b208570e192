#!/usr/bin/env python3
"""Runs a test in a world of its own: a private mount namespace with its own
devpts instance (its pseudo-terminals are numbered from 0, and no other
test's can take a number it gave back), its own lock folder (no other
test's LCK.. file can be under its names) and its own settings folder (a
port one test's viewer remembered is not taken by the next viewer started
without one, and the user's settings stay as they were). Tests that run
beside it, and other developers' runs on the same machine, cannot meet it
there, and what it leaves in those folders goes with it. Needs root;
without it the test runs as it is and says once that it shares the machine.

  own_world.py PROGRAM [ARGUMENTS...]
"""

import ctypes
import os
import sys

CLONE_NEWNS = 0x00020000
MS_NOSUID, MS_NODEV, MS_NOEXEC = 0x2, 0x4, 0x8
MS_BIND, MS_REC, MS_PRIVATE = 0x1000, 0x4000, 0x40000
MNT_DETACH = 0x2

libc = ctypes.CDLL(None, use_errno=True)
libc.mount.argtypes = [ctypes.c_char_p] * 3 + [ctypes.c_ulong, ctypes.c_char_p]
libc.umount2.argtypes = [ctypes.c_char_p, ctypes.c_int]


class NoWorld(Exception):
    pass


def mount(source, target, kind, flags, options=None):
    if libc.mount(source and source.encode(), target.encode(), kind and kind.encode(), flags,
                  options and options.encode()) != 0:
        raise NoWorld("cannot mount %s on %s: %s" % (kind or source, target, os.strerror(ctypes.get_errno())))


def terminal_owner_options():
    """The machine's devpts mode and group for new slaves, so that the
    world's pseudo-terminals are open to the same users as the machine's."""
    kept = []
    with open("/proc/self/mountinfo") as f:
        for line in f:
            fields = line.split()
            rest = fields[fields.index("-") + 1:]
            if fields[4] == "/dev/pts" and rest[0] == "devpts":
                kept = [o for o in rest[2].split(",") if o.startswith(("mode=", "gid="))]
    return kept or ["mode=600"]


def lock_folders():
    """The lock folder (/var/lock is a link to /run/lock on Debian) and
    /run/lock, each once."""
    return list(dict.fromkeys(os.path.realpath(p) for p in ("/var/lock", "/run/lock") if os.path.isdir(p)))


def settings_folder():
    """Where the programs keep the user's settings, when it is there."""
    folder = os.environ.get("XDG_CONFIG_HOME") or os.path.join(os.path.expanduser("~"), ".config")
    return folder if os.path.isabs(folder) and os.path.isdir(folder) else None


def enter_world():
    """Moves this process into a world of its own; raises NoWorld, leaving
    it as it was, where one cannot be made."""
    if os.geteuid() != 0:
        raise NoWorld("a world of its own needs root")
    if libc.unshare(CLONE_NEWNS) != 0:
        raise NoWorld("no private mount namespace: %s" % os.strerror(ctypes.get_errno()))
    mounted = []
    try:
        # Nothing mounted here may reach the machine's own mounts.
        mount(None, "/", None, MS_REC | MS_PRIVATE)
        mount("devpts", "/dev/pts", "devpts", MS_NOSUID | MS_NOEXEC,
              ",".join(["newinstance", "ptmxmode=0666"] + terminal_owner_options()))
        mounted.append("/dev/pts")
        # posix_openpt opens /dev/ptmx, which must lead to this instance.
        mount("/dev/pts/ptmx", "/dev/ptmx", None, MS_BIND)
        mounted.append("/dev/ptmx")
        for folder in lock_folders():
            mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777")
            mounted.append(folder)
        settings = settings_folder()
        if settings:
            mount("tmpfs", settings, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700")
            mounted.append(settings)
    except NoWorld:
        for target in reversed(mounted):
            libc.umount2(target.encode(), MNT_DETACH)
        raise


def main():
    try:
        enter_world()
    except NoWorld as why:
        print("NOTE: this test shares pseudo-terminals, lock files and settings with the machine (%s)" % why,
              file=sys.stderr, flush=True)
    os.execvp(sys.argv[1], sys.argv[1:])


if __name__ == "__main__":
    main()
