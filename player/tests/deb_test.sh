#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the .deb with CPack, checks its dependencies and contents (the plug-in where XMMS looks,
# the programs stripped, their manual pages, copyright and changelog), unpacks it into a scratch
# root with dpkg -x and runs the unpacked vpgls-play on the demo with the unpacked plug-in, and
# a copy of it where no plug-in is installed.
# scripts/package.sh installs it for real and holds it to lintian.
# usage: deb_test.sh BUILD_DIR
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "deb_test: $*" >&2; exit 1; }

command -v dpkg-shlibdeps >/dev/null || fail "dpkg-shlibdeps is missing (apt-get install dpkg-dev)"
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/out/*.deb)
echo "package: $deb"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libsdl1.2debian libsdl-image1.2 libsndfile1 libao4 libpng16-16 libpulse0 libc6 libstdc++6; do
    echo "$depends" | grep -q "$lib" || fail "Depends lacks $lib"
done
# Listed to a file first: in a pipe, a failure of dpkg-deb would go unseen.
dpkg-deb -c "$deb" >"$work/listing" || fail "dpkg-deb cannot list $deb"
awk '{ print $6 }' "$work/listing" >"$work/contents"
wanted="./usr/lib/xmms/Visualization/libvpgls.so ./usr/lib/xmms/Visualization/libvpgls-body.so.0
    ./usr/share/doc/vpgls/copyright
    ./usr/share/doc/vpgls/changelog.gz"
[ -x "$build/player/vpgls-play" ] && wanted="$wanted ./usr/bin/vpgls-play ./usr/share/man/man1/vpgls-play.1.gz"
for path in $wanted; do
    grep -qxF "$path" "$work/contents" || fail "no $path in the package"
done
# The stress test is test machinery: it never ships.
! grep -q 'validate' "$work/contents" || fail "the package holds $(grep validate "$work/contents")"

dpkg -x "$deb" "$work/root"
for binary in "$work"/root/usr/bin/* "$work"/root/usr/lib/xmms/Visualization/libvpgls*; do
    file -b "$binary" | grep -q ', stripped' || fail "$binary is not stripped"
done
zcat "$work/root/usr/share/doc/vpgls/changelog.gz" | head -n 1 | grep -q "^vpgls ($(dpkg-deb -f "$deb" Version)) " ||
    fail "the changelog's newest entry is not the package's version"
player="$work/root/usr/bin/vpgls-play"
# The packaged player names no path of the build tree, and a copy of it where no plug-in is
# installed says so rather than loading the build tree's.
if [ -x "$player" ]; then
    ! grep -qF "$(cd "$build" && pwd -P)" "$player" || fail "the packaged vpgls-play names the build tree"
    mkdir -p "$work/elsewhere/bin" "$work/home"
    cp "$player" "$work/elsewhere/bin/"
    if HOME="$work/home" SDL_VIDEODRIVER=dummy "$work/elsewhere/bin/vpgls-play" --seconds 0.1 \
        --no-audio >"$work/copy.log" 2>&1; then
        fail "a copy of the packaged player with no plug-in installed ran: $(cat "$work/copy.log")"
    fi
    grep -q "no plug-in found (looked for $(cd "$work" && pwd -P)/elsewhere/lib/xmms/Visualization/libvpgls.so and " \
        "$work/copy.log" || fail "a copy with no plug-in installed: $(cat "$work/copy.log")"
fi
# Without --plugin: the unpacked player finds the unpacked plug-in next to itself.
SDL_VIDEODRIVER=dummy "$player" --seconds 2 --no-audio --verbose --snapshot "$work/pictures" \
    >"$work/out.log" 2>"$work/err.log" || { cat "$work/err.log" >&2; fail "the unpacked player failed"; }
cat "$work/err.log"
grep -q "plug-in $work/root/usr/lib/.*xmms/Visualization/libvpgls.so" "$work/err.log" \
    || fail "the unpacked player did not use the unpacked plug-in"
[ -s "$work/pictures/contact-sheet.png" ] || fail "no pictures"
echo "deb_test: ok"
