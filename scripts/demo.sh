#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Shows the plug-in on the built-in demo signal: in a window on your display, or, with no
# DISPLAY or one that does not answer, on a private virtual display (Xvfb), writing its pictures
# (vpgls-play says where they are).
# It builds this checkout's own player and plug-in first (or brings them up to date) and runs
# those, never a vpgls-play found on the PATH.
# usage: scripts/demo.sh [vpgls-play OPTION...]
#   VPGLS_BUILD_DIR=dir  the build tree to use (default: build/ of this checkout)
#   VPGLS_PLAY=path      run this player instead, without building
#   VPGLS_DEMO_DIR=dir   where the pictures go without a display (default: out/demo-<time>)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
[ -n "${VPGLS_DEMO_VIRTUAL:-}" ] || "$root/scripts/install-deps.sh"

player=${VPGLS_PLAY:-}
if [ -z "$player" ]; then
    build=${VPGLS_BUILD_DIR:-$root/build}
    echo "demo.sh: building vpgls-play and the plug-in in $build" >&2
    # The player is asked for by name: a tree that left it out (AUTO) takes it in, or says why not.
    type="-DCMAKE_BUILD_TYPE=RelWithDebInfo"
    [ ! -f "$build/CMakeCache.txt" ] || type=""
    # shellcheck disable=SC2086
    cmake -S "$root" -B "$build" $type -DVPGLS_BUILD_PLAYER=ON >/dev/null
    cmake --build "$build" --target vpgls-play vpgls -j"$(nproc)" >/dev/null
    player="$build/player/vpgls-play"
fi

# Whether the X server in DISPLAY takes a client: xwd (x11-apps, from install-deps.sh) connects
# as any client would; without it the player's own check decides.
display_answers() {
    command -v xwd >/dev/null 2>&1 || return 0
    xwd -display "$DISPLAY" -root -silent >/dev/null 2>&1
}

if [ -n "${DISPLAY:-}" ] && [ -z "${VPGLS_DEMO_VIRTUAL:-}" ]; then
    if display_answers; then
        SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-x11}
        export SDL_VIDEODRIVER
        exec "$player" "$@"
    fi
    echo "demo.sh: the X display $DISPLAY does not answer; running the demo on a virtual display instead" >&2
elif [ -z "${VPGLS_DEMO_VIRTUAL:-}" ]; then
    echo "demo.sh: no DISPLAY; running the demo on a virtual display" >&2
fi

dir=${VPGLS_DEMO_DIR:-$root/out/demo-$(date +%Y%m%d-%H%M%S)}
if [ -z "${VPGLS_DEMO_VIRTUAL:-}" ]; then
    # Again, on a private virtual display that lives as long as the demo.
    VPGLS_DEMO_VIRTUAL=1 VPGLS_PLAY=$player VPGLS_DEMO_DIR=$dir
    export VPGLS_DEMO_VIRTUAL VPGLS_PLAY VPGLS_DEMO_DIR
    exec "$root/tests/xvfb-run.sh" 24 "$0" "$@"
fi
SDL_VIDEODRIVER=x11
export SDL_VIDEODRIVER
echo "demo.sh: the virtual display is $DISPLAY" >&2

# Xvfb refuses a new client now and then; the plug-in's start-up then fails (status 3).
attempt=1
while :; do
    status=0
    "$player" --no-audio --seconds 10 --every 250 "$@" --snapshot "$dir" || status=$?
    [ "$status" -eq 3 ] && [ "$attempt" -lt 3 ] || break
    attempt=$((attempt + 1))
    echo "demo.sh: the plug-in could not start; trying again ($attempt of 3)" >&2
done
exit "$status"
