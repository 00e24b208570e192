#!/usr/bin/env python3
"""Runs a test program on a virtual X display of its own (Xvfb), through Qt's
X11 platform, so that what it reads back from the screen is what X shows,
not the toolkit's own copy. Skips (exit 77) where there is no Xvfb.

  on_display.py PROGRAM [ARGUMENTS...]
"""

import os
import shutil
import subprocess
import sys

# The helpers in tests/support, wherever this is run from.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from support.run import skip
from support.xdisplay import Display


def main():
    if not shutil.which("Xvfb"):
        skip("Xvfb is not installed")
    display = Display()
    try:
        env = dict(os.environ, DISPLAY=display.name, QT_QPA_PLATFORM="xcb")
        return subprocess.call(sys.argv[1:], env=env)
    finally:
        display.close()


if __name__ == "__main__":
    sys.exit(main())
