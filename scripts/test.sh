#!/usr/bin/env bash
# Builds serialcam and runs every test, then builds and runs them all once
# more under AddressSanitizer and UndefinedBehaviorSanitizer, and ends with a
# short run of the fuzz targets (built with clang in build-fuzz/).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSERIALCAM_SANITIZE=ON -DSERIALCAM_BENCH=OFF
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions="$PWD/scripts/lsan.supp" \
    ctest --test-dir build-asan --output-on-failure -j"$jobs"

# The fuzz targets for a short while, so that they keep building and finding
# nothing; run scripts/fuzz.sh with a longer time for a real search.
scripts/fuzz.sh 45
