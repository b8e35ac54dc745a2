#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The plug-in in the real player alone, XMMS 1.2.13 (GTK 2 port), built from
# ../shared/hosts/xmms-gtk2.tar.xz (or VPGLS_XMMS_TARBALL, passed on to CMake) into the build
# tree; CI runs the same entries within scripts/test.sh. Installs what the player and the tests
# need, builds the plug-in, runs every entry labelled xmms (classic SDL 1.2 at 24, 16 and 8
# bits, sdl12-compat at 24 and 16) and fails if any of them was skipped.
# With --host fork or gtk3: the maintained fork (../shared/hosts/xmms-gtk4-experimental.tar.xz)
# or the GTK 3 port (../shared/hosts/xmms-gtk3.tar.xz; either or VPGLS_XMMS_TARBALL) built into
# BUILD_DIR/xmms-HOST (its packages installed on demand), and the core cases run on it once,
# classic SDL 1.2 at 24 bits: pictures, close, keys, About, window kill, each with its quit.
# usage: scripts/xmms.sh [--host gtk2|fork|gtk3] [BUILD_DIR]
set -eu
cd "$(dirname "$0")/.."
host=gtk2
if [ "${1:-}" = --host ]; then
    host=$2
    shift 2
fi
build=${1:-build}
scripts/install-deps.sh  # the player's build and test packages among them
if [ "$host" != gtk2 ]; then
    case $host in
    fork) tarball=${VPGLS_XMMS_TARBALL:-../shared/hosts/xmms-gtk4-experimental.tar.xz} ;;
    gtk3) tarball=${VPGLS_XMMS_TARBALL:-../shared/hosts/xmms-gtk3.tar.xz} ;;
    *) echo "usage: scripts/xmms.sh [--host gtk2|fork|gtk3] [BUILD_DIR]" >&2; exit 2 ;;
    esac
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVPGLS_WERROR=ON -DVPGLS_BUILD_TESTS=ON
    cmake --build "$build" -j8 --target vpgls
    tests/xmms/build-player.sh --host "$host" "$tarball" "$build/xmms-$host"
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    failed=""
    for case in pictures close keys about windowkill; do
        options=""
        [ "$case" = close ] && options="--closes 4"
        [ "$case" = windowkill ] && options="--rounds 5"
        # shellcheck disable=SC2086
        SDL_VIDEODRIVER=x11 python3 tests/xmms/xmms_test.py --host "$host" --prefix "$build/xmms-$host" \
            --plugin "$build/libvpgls.so" --logo img/vpgls_logo --version "$version" --depth 24 $options "$case" ||
            failed="$failed $case"
    done
    [ -z "$failed" ] && echo "xmms.sh: the core cases passed on $host" && exit 0
    echo "xmms.sh: FAILED on $host:$failed" >&2
    exit 1
fi
tarball_arg=""
[ -n "${VPGLS_XMMS_TARBALL:-}" ] && tarball_arg="-DVPGLS_XMMS_TARBALL=$VPGLS_XMMS_TARBALL"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVPGLS_WERROR=ON -DVPGLS_BUILD_TESTS=ON $tarball_arg
cmake --build "$build" -j"$(nproc)" --target vpgls
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
ctest --test-dir "$build" -L xmms -j8 --output-on-failure >"$log" 2>&1 || status=1
cat "$log"
if grep -q "(Skipped)" "$log"; then
    echo "xmms.sh: entries were skipped; the real player must run here:" >&2
    grep "(Skipped)" "$log" >&2
    status=1
fi
[ "$status" -eq 0 ] && echo "xmms.sh: the real player's tests passed" || echo "xmms.sh: FAILED" >&2
exit "$status"
