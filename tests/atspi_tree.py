#!/usr/bin/env python3
"""Prints what a screen reader has of one window of a running program,
read through AT-SPI: one line an object, "role<TAB>name". Waits up to 20 s
for the program to show the window on the accessibility bus.

  atspi_tree.py PID WINDOW-NAME
"""

import sys
import time

import pyatspi


def windows_of(pid, name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is None:
            continue
        try:
            if app.get_process_id() != pid:
                continue
        except Exception:
            continue
        for window in app:
            if window is not None and window.name == name:
                yield window


def walk(node, lines):
    lines.append("%s\t%s" % (node.getRoleName(), node.name))
    for child in node:
        if child is not None:
            walk(child, lines)


def main():
    pid, name = int(sys.argv[1]), sys.argv[2]
    deadline = time.monotonic() + 20
    while True:
        found = list(windows_of(pid, name))
        if found:
            break
        if time.monotonic() > deadline:
            print("no window %r of process %d on the AT-SPI bus" % (name, pid), file=sys.stderr)
            return 1
        time.sleep(0.2)
    lines = []
    for window in found:
        walk(window, lines)
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
