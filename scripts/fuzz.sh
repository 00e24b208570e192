#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz/ (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs them one after the other for the
# given number of seconds in all, 60 unless told: half to the
# decoder alone (fuzz_decode, many inputs a second), three tenths to the
# decoder with the renderer (fuzz_decode_render, every picture checked), which
# starts from the inputs the first run found, and the rest in three to the settings
# file's reader (fuzz_settings, on seeds of its own), the index beside a
# recording (fuzz_index, on seeds of its own), the Telnet layer of a port
# served over the network (fuzz_telnet, on seeds of its own) and the player
# stepping hostile recordings (fuzz_player, on seeds of its own). They work on copies of
# the seed corpora. Fails on a finding and leaves the input that found it in
# build-fuzz/findings/.
#   scripts/fuzz.sh [seconds] [more libFuzzer options, e.g. -workers=4 -jobs=4]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift $(( $# > 0 ? 1 : 0 ))

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSERIALCAM_FUZZ=ON -DSERIALCAM_SANITIZE=ON -DSERIALCAM_BENCH=OFF -DBUILD_TESTING=OFF
cmake --build build-fuzz -j"$(nproc)" --target fuzz_decode fuzz_decode_render fuzz_settings fuzz_index fuzz_telnet fuzz_player

corpus=$(mktemp -d)
settings_corpus=$(mktemp -d)
index_corpus=$(mktemp -d)
telnet_corpus=$(mktemp -d)
player_corpus=$(mktemp -d)
trap 'rm -rf "$corpus" "$settings_corpus" "$index_corpus" "$telnet_corpus" "$player_corpus"' EXIT
cp fuzz/corpus/* "$corpus"
cp fuzz/settings_corpus/* "$settings_corpus"
cp fuzz/index_corpus/* "$index_corpus"
cp fuzz/telnet_corpus/* "$telnet_corpus"
cp fuzz/player_corpus/* "$player_corpus"
mkdir -p build-fuzz/findings
# Inputs up to a few frames long, so surplus pixels and lost markers are in reach.
fuzz() {
    local target=$1 time=$2
    shift 2
    echo "== $target for $time s"
    ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        build-fuzz/fuzz/"$target" -max_total_time="$time" -max_len=32768 -timeout=60 \
        -print_final_stats=1 -artifact_prefix="$PWD/build-fuzz/findings/" "$@"
}
decode_seconds=$(( seconds * 50 / 100 ))
render_seconds=$(( seconds * 30 / 100 ))
fuzz fuzz_decode "$decode_seconds" "$@" "$corpus"
fuzz fuzz_decode_render "$render_seconds" "$@" "$corpus"
# At least a second each: libFuzzer takes 0 as no limit at all.
rest=$(( seconds - decode_seconds - render_seconds ))
settings_seconds=$(( rest / 4 > 0 ? rest / 4 : 1 ))
index_seconds=$settings_seconds
telnet_seconds=$settings_seconds
player_seconds=$(( rest - 3 * settings_seconds > 0 ? rest - 3 * settings_seconds : 1 ))
fuzz fuzz_settings "$settings_seconds" "$@" "$settings_corpus"
fuzz fuzz_index "$index_seconds" "$@" "$index_corpus"
fuzz fuzz_telnet "$telnet_seconds" "$@" "$telnet_corpus"
fuzz fuzz_player "$player_seconds" "$@" "$player_corpus"
