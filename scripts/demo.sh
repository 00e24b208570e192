#!/usr/bin/env bash
# Builds serialcam and starts its demo: the viewer fed by a simulated camera
# on a pseudo-terminal. Arguments go to the demo (see --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
# Said before the build rather than after it; --help needs no display.
wants_help=false
for arg in "$@"; do
    case $arg in -h | --help) wants_help=true ;; esac
done
if ! $wants_help && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "serialcam-demo needs a desktop session: no DISPLAY or WAYLAND_DISPLAY is set." >&2
    echo "Run this from a terminal on your desktop (or over ssh -X)." >&2
    exit 1
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target serialcam-demo
exec build/tools/demo/serialcam-demo "$@"
