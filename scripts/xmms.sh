#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The plug-in in the real player alone, XMMS 1.2.13 (GTK 2 port), built from
# ../shared/hosts/xmms-gtk2.tar.xz (or VPGLS_XMMS_TARBALL, passed on to CMake) into the build
# tree; CI runs the same entries within scripts/test.sh. Installs what the player and the tests
# need, builds the plug-in, runs every entry labelled xmms (classic SDL 1.2 at 24, 16 and 8
# bits, sdl12-compat at 24 and 16) and fails if any of them was skipped.
# usage: scripts/xmms.sh [BUILD_DIR]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
scripts/install-deps.sh  # the player's build and test packages among them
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
