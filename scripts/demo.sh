#!/usr/bin/env bash
# Builds serialcam and starts its demo: the viewer fed by a simulated camera
# on a pseudo-terminal. Arguments go to the demo (see --help). Asked for
# help, it installs and builds nothing: the demo built already answers, or,
# before the first build, a short usage of this script's own.
set -euo pipefail
cd "$(dirname "$0")/.."
demo=build/tools/demo/serialcam-demo

for arg in "$@"; do
    case "$arg" in
    -h | --help)
        [ -x "$demo" ] && exec "$demo" --help
        cat <<'TEXT'
Usage: bash scripts/demo.sh [simulator options]

Installs what the build needs, builds serialcam in build/ and opens the
viewer on a pseudo-terminal fed by a simulated camera at 115200 baud.
Close the window to end it. The options are serialcam-sim's (but no PATH):

  --baud N, --fps F, --frames N            the pace
  --pattern moving | counter | noise       the picture
  --replay FILE, --loop                    a recording played back
  --drop-start R, --drop-end R, --noise R, --short R, --long R, --flip R,
  --seed N                                 line faults, each rate 0 to 1
  --no-window                              no window, no display: the line
                                           taken, and its figures at Ctrl+C
  --network                                the line served by a ser2net on
                                           127.0.0.1, taken as rfc2217://

Qt's own options, such as -platform NAME, go to Qt.

For instance: bash scripts/demo.sh --pattern counter --noise 0.2
Once built, bash scripts/demo.sh --help explains each of them.
TEXT
        exit 0
        ;;
    esac
done

scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target serialcam-demo
exec "$demo" "$@"
