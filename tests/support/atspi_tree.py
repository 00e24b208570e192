#!/usr/bin/env python3
"""Prints what a screen reader has of one window of a running program,
read through AT-SPI: one line an object, "role<TAB>name", and under one
that has a description "description<TAB>" and it. Waits up to 20 s
for the program to show the window on the accessibility bus.

  atspi_tree.py PID WINDOW-NAME

With --names-until, listens instead: prints "listening" once registered,
then "role<TAB>name" for each name change the program announces, and ends
when one of them is NAME (or after 20 s, failing).

  atspi_tree.py --names-until PID NAME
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


def on_the_bus(pid):
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                return True
        except Exception:
            continue
    return False


def walk(node, lines):
    lines.append("%s\t%s" % (node.getRoleName(), node.name))
    if node.description:
        lines.append("description\t%s" % node.description)
    for child in node:
        if child is not None:
            walk(child, lines)


def names_until(pid, name):
    """What a screen reader hears of renamed objects: their new names, as told."""
    from gi.repository import GLib
    seen = []
    # A program learns of a listener from the registry's signal, which it
    # hears only once its own link to the bus is made: a listener that
    # registers before then is never told anything.
    deadline = time.monotonic() + 20
    while not on_the_bus(pid):
        if time.monotonic() > deadline:
            print("process %d is not on the AT-SPI bus" % pid, file=sys.stderr)
            return 1
        time.sleep(0.2)

    def told(event):
        try:
            if event.host_application.get_process_id() != pid:
                return
            renamed = event.source.name
            print("%s\t%s" % (event.source.getRoleName(), renamed), flush=True)
        except Exception:
            return
        if renamed == name:
            seen.append(name)
            pyatspi.Registry.stop()

    pyatspi.Registry.registerEventListener(told, "object:property-change:accessible-name")
    GLib.timeout_add(20000, pyatspi.Registry.stop)
    GLib.idle_add(lambda: print("listening", flush=True) and False)
    pyatspi.Registry.start()
    if not seen:
        print("no name change to %r from process %d" % (name, pid), file=sys.stderr)
        return 1
    return 0


def main():
    if sys.argv[1] == "--names-until":
        return names_until(int(sys.argv[2]), sys.argv[3])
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
