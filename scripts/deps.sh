#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running serialcam
# need, and only when one is missing, so a second run costs nothing.
set -euo pipefail

packages=(
    build-essential cmake pkg-config dpkg-dev
    qt6-base-dev libgl-dev libxcb1-dev fonts-dejavu-core
    libbenchmark-dev
    clang libclang-rt-14-dev
    util-linux mount procps
    minicom picocom cu screen socat ser2net
    xvfb libx11-6 python3 strace faketime openbox xdotool x11-utils
    weston qt6-wayland libpng16-16
    dbus at-spi2-core python3-pyatspi gir1.2-atspi-2.0
    lintian man-db groff-base
    libgif-dev python3-pil
    libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
