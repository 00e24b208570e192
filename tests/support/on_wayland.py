#!/usr/bin/env python3
"""Runs a test program as a client of a Wayland compositor of its own
(Weston, headless) at an output scale, through Qt's Wayland platform, so
that the device pixel ratio is the compositor's. Skips (exit 77) where
Weston or Qt's Wayland platform is not installed.

  on_wayland.py SCALE PROGRAM [ARGUMENTS...]
"""

import glob
import os
import shutil
import subprocess
import sys

# The helpers in tests/support, wherever this is run from.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from support.run import skip
from support.weston import Weston


def main():
    if not shutil.which("weston"):
        skip("weston is not installed")
    if not glob.glob("/usr/lib/*/qt6/plugins/platforms/libqwayland*.so"):
        skip("Qt's Wayland platform (qt6-wayland) is not installed")
    weston = Weston(width=1600, height=1200, scale=int(sys.argv[1]))
    try:
        return subprocess.call(sys.argv[2:], env=weston.env(QT_QPA_PLATFORM="wayland"))
    finally:
        weston.close()


if __name__ == "__main__":
    sys.exit(main())
