#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the real player from its source tarball into PREFIX, once: a stamp holding the
# tarball's checksum keeps a rebuild of the project from rebuilding it. The build (--host):
#   gtk2  XMMS 1.2.13, GTK 2 port (the default; autotools)
#   fork  the maintained fork, xmms-gtk4-experimental (meson; its GTK 2 interface)
#   gtk3  the GTK 3 port, xmms-gtk3 (autotools, regenerated in a copy)
# The packages fork and gtk3 need beyond the project's are installed here, when missing, through
# scripts/dpkg-lock.sh: CI's runs, which build only gtk2, do not install them.
# Without the tarball (a clone on its own) it writes the reason to PREFIX/SKIPPED and exits 77,
# which the test runner reports as skipped; with CI=true that is a failure.
# usage: build-player.sh [--host gtk2|fork|gtk3] TARBALL PREFIX
set -eu
host=gtk2
if [ "${1:-}" = --host ]; then
    host=$2
    shift 2
fi
case $host in
gtk2) packages="" ;; # the project's own (scripts/install-deps.sh)
fork) packages="meson ninja-build libgtk2.0-dev libasound2-dev" ;;
# gdb: the tests tell the port's own crash at quit by its stack.
gtk3) packages="libgtk-3-dev libpulse-dev libasound2-dev autoconf automake libtool autopoint gdb" ;;
*) echo "usage: build-player.sh [--host gtk2|fork|gtk3] TARBALL PREFIX" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
tarball=$1
prefix=$2
mkdir -p "$prefix"
# Absolute: the build runs in folders of its own.
tarball=$(cd "$(dirname "$tarball")" 2>/dev/null && pwd)/$(basename "$tarball") || tarball=$1
prefix=$(cd "$prefix" && pwd)
stamp="$prefix/.built-from"
rm -f "$prefix/SKIPPED"
if [ ! -f "$tarball" ]; then
    if [ "$host" = gtk2 ]; then
        reason="no player source at $tarball (VPGLS_XMMS_TARBALL is a CMake cache variable: configure with -DVPGLS_XMMS_TARBALL=PATH/xmms-gtk2.tar.xz, or run VPGLS_XMMS_TARBALL=PATH/xmms-gtk2.tar.xz scripts/xmms.sh)"
    else
        reason="no player source at $tarball (scripts/xmms.sh --host $host takes VPGLS_XMMS_TARBALL=PATH)"
    fi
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
    echo "player ($host) already built in $prefix from $tarball"
    exit 0
fi
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "installing what the $host build needs:$missing"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    # shellcheck source=../../scripts/dpkg-lock.sh
    . "$here/../../scripts/dpkg-lock.sh"
    DEBIAN_FRONTEND=noninteractive
    export DEBIAN_FRONTEND
    # shellcheck disable=SC2086
    apt_get install -y -qq --no-install-recommends $missing || {
        apt_get update -qq
        apt_get install -y -qq --no-install-recommends $missing
    }
fi
for tool in cc make pkg-config; do
    command -v "$tool" >/dev/null 2>&1 || { echo "FAILED: $tool is not installed" >&2; exit 1; }
done
if [ "$host" = gtk2 ]; then
    pkg-config --exists gtk+-2.0 alsa || { echo "FAILED: needs libgtk2.0-dev and libasound2-dev" >&2; exit 1; }
fi
work="$prefix.build"
rm -rf "$work" "$stamp"
mkdir -p "$work/src" "$work/obj"
log="$work/build.log"
trap 'echo "FAILED: building the player ($host); the end of $log:" >&2; tail -30 "$log" >&2' EXIT
trap 'exit 130' INT TERM
tar -xJf "$tarball" -C "$work/src"
case $host in
gtk2)
    src=$(find "$work/src" -mindepth 2 -maxdepth 2 -name configure -printf '%h\n' | head -1)
    (cd "$work/obj" && "$src/configure" --prefix="$prefix" --disable-esd --disable-opengl \
        --disable-mikmod --disable-vorbis && make -j8 && make install) >"$log" 2>&1
    ;;
fork)
    # Its meson.build asks for meson 1.3.2; Debian 12's 1.0.1 builds it as it is. Built with its
    # own options: it then reads plug-ins from ~/.xmms/Plugins alone, as its users' builds do.
    src=$(find "$work/src" -mindepth 2 -maxdepth 2 -name meson.build -printf '%h\n' | head -1)
    sed -i "s/meson_version: '>=1\.3\.2'/meson_version: '>=1.0.0'/" "$src/meson.build"
    (meson setup --wrap-mode=nodownload --prefix="$prefix" -Dvorbis=disabled -Dmikmod=disabled \
        -Dopengl=disabled -Desd=disabled -Dgtk3-proof=disabled "$work/obj" "$src" &&
        ninja -C "$work/obj" -j8 && ninja -C "$work/obj" install) >"$log" 2>&1
    ;;
gtk3)
    # Its shipped tree is configured already, for another machine: regenerated, in the copy. Its
    # MikMod input and full-screen code are not ported to GTK 3 and do not compile.
    src=$(find "$work/src" -mindepth 2 -maxdepth 2 -name configure.in -printf '%h\n' | head -1)
    (cd "$src" && autoreconf -fi && ./configure --prefix="$prefix" --disable-mikmod \
        ac_cv_lib_Xxf86vm_XF86VidModeQueryExtension=no && make -j8 && make install) >"$log" 2>&1
    ;;
esac
trap - EXIT
echo "$sum" >"$stamp"
rm -rf "$work/src"
echo "player ($host) built in $prefix from $tarball ($sum)"
