"""Waiting for a condition, skipping a test where it cannot run, and its verdict."""

import signal
import subprocess
import sys
import time

SKIP = 77  # the exit code CTest is told means "skipped"


def skip(why):
    """Ends the test as skipped, saying why."""
    print("SKIP: " + why)
    sys.exit(SKIP)


def verdict(failures, notes=(), skipped=()):
    """Prints the notes, then each failure, or else what was skipped, and
    gives the test's exit code: 1 for any failure, SKIP where a part could
    not run, 0 for a pass."""
    for note in notes:
        print(note)
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        return 1
    if skipped:
        print("SKIP: " + "; ".join(skipped))
        return SKIP
    print("PASS")
    return 0


def wait_for(predicate, seconds):
    """Whether predicate comes true within seconds, asked every 50 ms."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return False


def stop(process):
    """Ends a process we started: SIGTERM, then SIGKILL after 5 seconds."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
