#!/usr/bin/env bash
# Builds serialcam and runs every test, then builds and runs them all once
# more under AddressSanitizer and UndefinedBehaviorSanitizer, and ends with a
# short run of the fuzz targets (built with clang in build-fuzz/). With
# --quick, only the build in build/ and one run of the tests.
set -euo pipefail

usage() {
    cat <<'TEXT'
Usage: bash scripts/test.sh [--quick]

Without options: installs the packages the build needs (scripts/deps.sh),
builds everything in build/ and runs every test, builds and runs them again
under AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/, and
gives the fuzz targets a short run.

  --quick     build build/ and run the tests once: no package install, no
              sanitizers, no fuzzing (for a machine that has run the whole
              once)
  -h, --help  show this text and exit
TEXT
}

quick=false
for arg in "$@"; do
    case "$arg" in
    --quick) quick=true ;;
    -h | --help)
        usage
        exit 0
        ;;
    *)
        echo "test.sh: unknown option '$arg'; see bash scripts/test.sh --help" >&2
        exit 2
        ;;
    esac
done

cd "$(dirname "$0")/.."
jobs=$(nproc)
$quick || scripts/deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
$quick && exit 0

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSERIALCAM_SANITIZE=ON -DSERIALCAM_BENCH=OFF
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions="$PWD/scripts/lsan.supp" \
    ctest --test-dir build-asan --output-on-failure -j"$jobs"

# The fuzz targets for a short while, so that they keep building and finding
# nothing; run scripts/fuzz.sh with a longer time for a real search.
scripts/fuzz.sh 45
