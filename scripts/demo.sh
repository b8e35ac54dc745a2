#!/bin/sh
# Shows the plug-in on the built-in demo signal: in a window on your display, or, with no
# DISPLAY, on a private virtual display (Xvfb), writing its pictures and saying where they are.
# usage: scripts/demo.sh [vpgls-play OPTION...]
#   VPGLS_PLAY=path      the player to run (default: build/player/vpgls-play, built if missing,
#                        else vpgls-play on PATH)
#   VPGLS_DEMO_DIR=dir   where the pictures go without a display (default: out/demo-<time>)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

player=${VPGLS_PLAY:-}
if [ -z "$player" ]; then
    if [ -x "$root/build/player/vpgls-play" ]; then
        player="$root/build/player/vpgls-play"
    elif command -v vpgls-play >/dev/null 2>&1; then
        player=$(command -v vpgls-play)
    else
        echo "demo.sh: building vpgls-play in $root/build" >&2
        cmake -S "$root" -B "$root/build" >/dev/null
        cmake --build "$root/build" --target vpgls-play vpgls -j"$(nproc)" >/dev/null
        player="$root/build/player/vpgls-play"
    fi
fi

if [ -n "${DISPLAY:-}" ]; then
    SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-x11}
    export SDL_VIDEODRIVER
    exec "$player" "$@"
fi

command -v Xvfb >/dev/null 2>&1 || { echo "demo.sh: no DISPLAY and no Xvfb (apt-get install xvfb)" >&2; exit 1; }
dir=${VPGLS_DEMO_DIR:-$root/out/demo-$(date +%Y%m%d-%H%M%S)}
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# -displayfd picks a free display number and writes it once the server accepts clients.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
i=0
while [ ! -s "$work/display" ]; do
    i=$((i + 1))
    if [ "$i" -gt 100 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "demo.sh: Xvfb did not start:" >&2
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    sleep 0.1
done
DISPLAY=:$(cat "$work/display")
SDL_VIDEODRIVER=x11
export DISPLAY SDL_VIDEODRIVER
echo "demo.sh: no DISPLAY; running the demo on the virtual display $DISPLAY" >&2

# Xvfb refuses a new client now and then; the plug-in's start-up then fails (status 3).
attempt=1
while :; do
    status=0
    "$player" --no-audio --seconds 10 --every 250 "$@" --snapshot "$dir" || status=$?
    [ "$status" -eq 3 ] && [ "$attempt" -lt 3 ] || break
    attempt=$((attempt + 1))
    echo "demo.sh: the plug-in could not start; trying again ($attempt of 3)" >&2
done
[ "$status" -eq 0 ] || exit "$status"
echo "demo.sh: the pictures are in $dir (contact sheet: $dir/contact-sheet.png)"
