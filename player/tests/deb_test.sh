#!/bin/sh
# Builds the .deb with CPack, checks its dependencies, unpacks it into a scratch root with
# dpkg -x and runs the unpacked vpgls-play on the demo with the unpacked plug-in.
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
for lib in libsdl1.2debian libsdl-image1.2 libsndfile1 libao4 libpng16-16 libc6 libstdc++6; do
    echo "$depends" | grep -q "$lib" || fail "Depends lacks $lib"
done
dpkg-deb -c "$deb" >"$work/contents"
grep -q './usr/bin/vpgls-play$' "$work/contents" || fail "no usr/bin/vpgls-play in the package"
grep -q './usr/lib/.*xmms/Visualization/libvpgls.so$' "$work/contents" || fail "no plug-in under xmms/Visualization"

dpkg -x "$deb" "$work/root"
player="$work/root/usr/bin/vpgls-play"
# Without --plugin: the unpacked player finds the unpacked plug-in next to itself.
SDL_VIDEODRIVER=dummy "$player" --seconds 2 --no-audio --verbose --snapshot "$work/pictures" \
    >"$work/out.log" 2>"$work/err.log" || { cat "$work/err.log" >&2; fail "the unpacked player failed"; }
cat "$work/err.log"
grep -q "plug-in $work/root/usr/lib/.*xmms/Visualization/libvpgls.so" "$work/err.log" \
    || fail "the unpacked player did not use the unpacked plug-in"
[ -s "$work/pictures/contact-sheet.png" ] || fail "no pictures"
echo "deb_test: ok"
