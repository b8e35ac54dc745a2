#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the real player (XMMS 1.2.13, GTK 2 port) from its source tarball into PREFIX, once:
# a stamp holding the tarball's checksum keeps a rebuild of the project from rebuilding it.
# Without the tarball (a clone on its own) it writes the reason to PREFIX/SKIPPED and exits 77,
# which the test runner reports as skipped; with CI=true that is a failure.
# usage: build-player.sh TARBALL PREFIX
set -eu
tarball=$1
prefix=$2
stamp="$prefix/.built-from"
mkdir -p "$prefix"
rm -f "$prefix/SKIPPED"
if [ ! -f "$tarball" ]; then
    reason="no player source at $tarball (VPGLS_XMMS_TARBALL is a CMake cache variable: configure with -DVPGLS_XMMS_TARBALL=PATH/xmms-gtk2.tar.xz, or run VPGLS_XMMS_TARBALL=PATH/xmms-gtk2.tar.xz scripts/xmms.sh)"
    echo "$reason" >"$prefix/SKIPPED"
    if [ "${CI:-}" = true ]; then
        echo "FAILED: $reason (CI=true: a skip is a failure)"
        exit 1
    fi
    echo "SKIPPED: $reason"
    exit 77
fi
sum=$(sha256sum "$tarball" | cut -d' ' -f1)
if [ -x "$prefix/bin/xmms" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$sum" ]; then
    echo "player already built in $prefix from $tarball"
    exit 0
fi
for tool in cc make pkg-config; do
    command -v "$tool" >/dev/null 2>&1 || { echo "FAILED: $tool is not installed" >&2; exit 1; }
done
pkg-config --exists gtk+-2.0 alsa || { echo "FAILED: needs libgtk2.0-dev and libasound2-dev" >&2; exit 1; }
work="$prefix.build"
rm -rf "$work" "$stamp"
mkdir -p "$work/src" "$work/obj"
log="$work/build.log"
trap 'echo "FAILED: building the player; the end of $log:" >&2; tail -30 "$log" >&2' EXIT
tar -xJf "$tarball" -C "$work/src"
src=$(find "$work/src" -mindepth 2 -maxdepth 2 -name configure -printf '%h\n' | head -1)
(cd "$work/obj" && "$src/configure" --prefix="$prefix" --disable-esd --disable-opengl \
    --disable-mikmod --disable-vorbis && make -j8 && make install) >"$log" 2>&1
trap - EXIT
echo "$sum" >"$stamp"
rm -rf "$work/src"
echo "player built in $prefix from $tarball ($sum)"
