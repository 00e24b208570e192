#!/usr/bin/env bash
# The Debian package: built with cpack from the build tree, it holds the three
# programs, the desktop entries and the icon, and what it installs runs.
#   tst_package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >cpack.log 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/serialcam_*.deb)
contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/serialcam ./usr/bin/serialcam-sim ./usr/bin/serialcam-demo \
    ./usr/share/applications/serialcam.desktop ./usr/share/applications/serialcam-demo.desktop \
    ./usr/share/icons/hicolor/scalable/apps/serialcam.svg; do
    grep -q " $path\$" <<<"$contents" || { echo "FAIL: $path is not in the package"; exit 1; }
done
dpkg-deb --field "$deb" Depends | grep -q libqt6widgets6 || { echo "FAIL: no dependency on Qt"; exit 1; }

dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/serialcam-sim" --help | grep -q -- "--baud"
QT_QPA_PLATFORM=offscreen "$work/root/usr/bin/serialcam-demo" --help | grep -q -- "--pattern"
# With a harmless PORT, though --version opens none.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$work/root/usr/bin/serialcam" --version /dev/null |
    grep -q "^serialcam [0-9]"
echo "PASS: $(basename "$deb") holds the programs, desktop entries and icon, and they run"
