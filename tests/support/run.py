"""Waiting for a condition, and skipping a test where it cannot run."""

import sys
import time

SKIP = 77  # the exit code CTest is told means "skipped"


def skip(why):
    """Ends the test as skipped, saying why."""
    print("SKIP: " + why)
    sys.exit(SKIP)


def wait_for(predicate, seconds):
    """Whether predicate comes true within seconds, asked every 50 ms."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return False
