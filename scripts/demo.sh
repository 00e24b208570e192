#!/usr/bin/env bash
# Builds serialcam and starts its demo: the viewer fed by a simulated camera
# on a pseudo-terminal. Arguments go to the demo (see --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target serialcam-demo
exec build/tools/demo/serialcam-demo "$@"
