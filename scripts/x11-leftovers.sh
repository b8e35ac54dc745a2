#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# CI check that the test runs leave no X server behind: the sockets in /tmp/.X11-unix and the
# lock files /tmp/.X*-lock, recorded before the runs and compared after them. A server ended
# with SIGKILL leaves its socket (and lock file) behind; a server never ended, its process too.
# usage: scripts/x11-leftovers.sh record FILE   (before)
#        scripts/x11-leftovers.sh check FILE    (after: exit 1, naming each new entry)
set -eu
usage() {
    echo "usage: scripts/x11-leftovers.sh record|check FILE" >&2
    exit 2
}
[ $# -eq 2 ] || usage
mode=$1
file=$2

# Each entry with its inode: a socket a run left behind under a name that was taken before (a
# stale one, replaced by a new server) is a new file.
entries() {
    for f in /tmp/.X11-unix/* /tmp/.X*-lock; do
        [ -e "$f" ] || [ -L "$f" ] || continue
        echo "$f $(stat -c %i "$f" 2>/dev/null || echo gone)"
    done | sort
}

# What stands behind a new entry: for a socket, the process listening on it; for a lock file,
# the process it names, if that runs.
behind() {
    case "$1" in
    *-lock)
        pid=$(tr -d ' \n' <"$1" 2>/dev/null || true)
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            echo "process $pid still runs: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null || true)"
        else
            echo "no process $pid"
        fi
        return
        ;;
    esac
    inode=$(awk -v path="$1" '$8 == path && $4 == "00010000" { print $7; exit }' /proc/net/unix 2>/dev/null || true)
    [ -n "$inode" ] || { echo "nothing listens on it"; return; }
    for fd in /proc/[0-9]*/fd/*; do
        [ "$(readlink "$fd" 2>/dev/null)" = "socket:[$inode]" ] || continue
        pid=${fd#/proc/}
        pid=${pid%%/*}
        echo "process $pid still listens on it: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null || true)"
        return
    done
    echo "a process still listens on it"
}

case "$mode" in
record)
    entries >"$file"
    echo "x11-leftovers: $(grep -c . "$file" || true) entries in /tmp/.X11-unix and /tmp/.X*-lock before"
    ;;
check)
    [ -f "$file" ] || { echo "x11-leftovers: no record $file (run record first)" >&2; exit 2; }
    new=$(entries | comm -13 "$file" -)
    if [ -z "$new" ]; then
        echo "x11-leftovers: no X socket or lock file left behind"
        exit 0
    fi
    echo "x11-leftovers: left behind by the runs:" >&2
    printf '%s\n' "$new" | while read -r f _; do echo "  $f ($(behind "$f"))" >&2; done
    exit 1
    ;;
*) usage ;;
esac
