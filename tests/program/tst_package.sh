#!/usr/bin/env bash
# The Debian package: built with cpack from the build tree, it holds the three
# programs, the desktop entries and the icon, the timelapse's user unit, their
# manual pages, copyright and changelog; what it installs runs; Debian's own checker, lintian, finds
# nothing in it beyond the overrides the package explains; and every option a
# program's --help names is described in its manual page.
#   tst_package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() {
    echo "FAIL: $*"
    exit 1
}

(cpack -G DEB --config "$build/CPackConfig.cmake" >cpack.log 2>&1) || { cat cpack.log; exit 1; }
deb=$(ls "$work"/serialcam_*.deb)
contents=$(dpkg-deb --contents "$deb")
programs=(serialcam serialcam-sim serialcam-demo)
for path in ./usr/bin/serialcam ./usr/bin/serialcam-sim ./usr/bin/serialcam-demo \
    ./usr/share/applications/serialcam.desktop ./usr/share/applications/serialcam-demo.desktop \
    ./usr/share/icons/hicolor/scalable/apps/serialcam.svg \
    ./usr/lib/systemd/user/serialcam-timelapse.service \
    ./usr/share/man/man1/serialcam.1.gz ./usr/share/man/man1/serialcam-sim.1.gz \
    ./usr/share/man/man1/serialcam-demo.1.gz \
    ./usr/share/doc/serialcam/copyright ./usr/share/doc/serialcam/changelog.gz \
    ./usr/share/lintian/overrides/serialcam; do
    grep -q " $path\$" <<<"$contents" || fail "$path is not in the package"
done
dpkg-deb --field "$deb" Depends | grep -q libqt6widgets6 || fail "no dependency on Qt"

dpkg-deb -x "$deb" "$work/root"
root=$work/root
"$root/usr/bin/serialcam-sim" --help | grep -q -- "--baud"
QT_QPA_PLATFORM=offscreen "$root/usr/bin/serialcam-demo" --help | grep -q -- "--pattern"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/serialcam" --version /dev/null |
    grep -q "^serialcam [0-9]"

# The changelog's newest entry is the version being shipped, or the package
# says it is something it is not.
gzip -dc "$root/usr/share/doc/serialcam/changelog.gz" >changelog
version=$(dpkg-deb --field "$deb" Version)
logged=$(dpkg-parsechangelog -l changelog -S Version)
[ "$logged" = "$version" ] || fail "the changelog's newest entry is $logged, the package is $version"

# lintian, with every tag it shows: errors and warnings fail the test, and so
# does an override that no longer matches anything (it would hide the next
# real finding under an old excuse).
# Its exit status tells only whether it could check the package at all; the
# findings are read from its output. Its index of the package's ELF files is
# a database in TMPDIR that it does not always remove: it goes with the rest.
if ! TMPDIR=$work lintian --display-info --show-overrides --fail-on none "$deb" >lintian.log 2>lintian.err; then
    cat lintian.log lintian.err
    fail "lintian could not check $(basename "$deb")"
fi
grep -v '^running with root privileges' lintian.err >&2 || true
if grep -qE '^(E|W): |^I: [^ ]+ (unused-override|mismatched-override) ' lintian.log; then
    cat lintian.log
    fail "lintian objects to $(basename "$deb")"
fi
# Each override says why, in the comment right above it.
awk '/^#/ { reason = 1; next }
     /^[[:space:]]*$/ { reason = 0; next }
     !reason { print "FAIL: lintian override without a reason above it: " $0; bad = 1 }
     { reason = 0 }
     END { exit bad }' "$root/usr/share/lintian/overrides/serialcam"
sed 's/^/  lintian: /' lintian.log

# Each manual page reads without a complaint from groff or man, and names the
# version it comes with.
render() { LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$1"; }
for program in "${programs[@]}"; do
    page=$root/usr/share/man/man1/$program.1.gz
    gzip -dc "$page" >"$program.1"
    complaints=$( { groff -man -ww -z "$program.1"; } 2>&1)
    complaints+=$( { LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >/dev/null; } 2>&1)
    [ -z "$complaints" ] || fail "the manual page of $program does not read cleanly:
$complaints"
    render "$page" | grep -q "^ *$program - " || fail "the manual page of $program has no NAME line for it"
    grep -q "^\.TH .* \"serialcam $version\" " "$program.1" ||
        fail "the manual page of $program does not name version $version in its .TH line"
done

# The options each program's --help names, all of them in its manual page, so
# the two cannot drift apart unnoticed. Each answers --help before it looks for
# a display or a port, so none is set; where a private mount namespace can be
# had, the first serial port (this machine's console) is covered by /dev/null
# within it as well.
help_of() {
    local guard=()
    if [ "$(id -u)" -eq 0 ] && unshare --mount --propagation private true 2>/dev/null; then
        guard=(unshare --mount --propagation private sh -c \
            '[ ! -e /dev/ttyS0 ] || mount --bind /dev/null /dev/ttyS0 || exit 99; exec "$@"' sh)
    fi
    (ulimit -c 0; env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${guard[@]}" timeout 20 \
        "$root/usr/bin/$1" --help) 2>"$1.help.err"
}
options_in() {
    grep -oE -- '(^|[^[:alnum:]-])--?[[:alpha:]][[:alnum:]-]*' | sed -E 's/^[^-]*//' | sort -u
}
for program in "${programs[@]}"; do
    if ! help=$(help_of "$program") || [ -z "$help" ]; then
        fail "$program gives no --help without a display: $(head -n1 "$program.help.err")"
    fi
    text=$(render "$root/usr/share/man/man1/$program.1.gz")
    missing=()
    while read -r option; do
        grep -qE -- "(^|[^[:alnum:]-])$option([^[:alnum:]-]|\$)" <<<"$text" || missing+=("$option")
    done < <(options_in <<<"$help")
    [ ${#missing[@]} -eq 0 ] || fail "the manual page of $program lacks ${missing[*]} from its --help"
    echo "  $program: the manual page describes every option of --help ($(options_in <<<"$help" | tr '\n' ' '))"
done

echo "PASS: $(basename "$deb") holds the programs, desktop entries, icon, manual pages, copyright" \
    "and changelog; they run, and lintian accepts it"
