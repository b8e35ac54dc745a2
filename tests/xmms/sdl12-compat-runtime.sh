#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Extracts Debian's sdl12-compat runtime (SDL 1.2 over SDL 2) into DIR, once, without installing
# it: the player runs on it with DIR/usr/lib/x86_64-linux-gnu/sdl12-compat first on
# LD_LIBRARY_PATH. It needs libsdl2-2.0-0 installed.
# usage: sdl12-compat-runtime.sh DIR
set -eu
dir=$1
lib="$dir/usr/lib/x86_64-linux-gnu/sdl12-compat"
if [ -f "$lib/libSDL-1.2.so.0" ]; then
    echo "sdl12-compat runtime already in $lib"
    exit 0
fi
debs="$dir.debs"
rm -rf "$debs" && mkdir -p "$debs"
fetch() { (cd "$debs" && apt-get download -q libsdl1.2-compat libsdl1.2-compat-shim) >"$debs/apt.log" 2>&1; }
if ! fetch; then
    apt-get update -qq >>"$debs/apt.log" 2>&1 || true
    fetch || { echo "FAILED: apt-get download of sdl12-compat:" >&2; cat "$debs/apt.log" >&2; exit 1; }
fi
for deb in "$debs"/*.deb; do
    dpkg -x "$deb" "$dir"
done
[ -f "$lib/libSDL-1.2.so.0" ] || { echo "FAILED: no libSDL-1.2.so.0 in the packages" >&2; exit 1; }
echo "sdl12-compat runtime in $lib: $(cd "$debs" && ls ./*.deb | xargs -n1 basename | tr '\n' ' ')"
rm -rf "$debs"
