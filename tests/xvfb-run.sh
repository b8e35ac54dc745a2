#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs a command against a private Xvfb of the given depth (24, 16 or 8) on a free display. The
# server ends with the script, by SIGTERM, waited for: so it removes its own socket.
# usage: xvfb-run.sh DEPTH COMMAND [ARG...]
set -eu
depth=$1
shift
command -v Xvfb >/dev/null 2>&1 || { echo "xvfb-run.sh: Xvfb is not installed (apt-get install xvfb)" >&2; exit 1; }
dir=$(mktemp -d)
pid=""
stop_server() {
    if [ -n "$pid" ]; then
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap stop_server EXIT
# Ended by a signal: the status says which (the EXIT trap still stops the server).
trap 'exit 130' INT
trap 'exit 143' TERM
# -displayfd picks a free display number and writes it once the server accepts clients.
Xvfb -displayfd 3 -screen 0 "640x480x$depth" -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
pid=$!
i=0
while [ ! -s "$dir/display" ]; do
    i=$((i + 1))
    if [ "$i" -gt 100 ] || ! kill -0 "$pid" 2>/dev/null; then
        echo "xvfb-run.sh: Xvfb did not start:" >&2
        cat "$dir/log" >&2
        exit 1
    fi
    sleep 0.1
done
DISPLAY=:$(cat "$dir/display")
export DISPLAY
# A run that checks for the X servers it leaves (scripts/x11-leftovers.sh) learns its displays.
[ -z "${VPGLS_X11_RUN:-}" ] || echo "/tmp/.X11-unix/X${DISPLAY#:} Xvfb $pid at depth $depth" >>"$VPGLS_X11_RUN.servers"
"$@"
