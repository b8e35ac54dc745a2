#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# CI check that the test runs leave no X server behind: the sockets in /tmp/.X11-unix and the
# lock files /tmp/.X*-lock, recorded before the runs and compared after them. A server ended
# with SIGKILL leaves its socket (and lock file) behind; a server never ended, its process too.
# Only what the run started is judged, for others may run X servers on the machine meanwhile:
# a new entry counts when the process behind it (the server listening on the socket, the process
# a lock file names) descends from the process that ran "record", or carries VPGLS_X11_RUN=FILE
# in its environment (set it for the run, as .ci/run does, to follow servers whose parent has
# gone); an entry with no process behind it counts when tests/xvfb-run.sh started its server
# under that VPGLS_X11_RUN (it lists them in FILE.servers); and a server of the run that still
# runs counts though its socket is no new file. Any other new entry is named, not judged.
# usage: scripts/x11-leftovers.sh record FILE   (before; FILE also names the run, see above)
#        scripts/x11-leftovers.sh check FILE    (after: exit 1, naming each entry the run left)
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

# The listening X sockets, one line each: the path (with @ in the abstract namespace), the
# socket file's inode (for a path) and the pid of a process that listens on it (ss, iproute2).
# The inode tells a file from another of the same path in another mount namespace.
listeners() {
    ss -x -l -p -e 2>/dev/null | awk '
        $5 ~ /^@?\/tmp\/\.X11-unix\/X[0-9]+$/ {
            ino = "-"; pid = ""
            for (i = 6; i <= NF; i++) {
                if ($i ~ /^ino:/) ino = substr($i, 5)
                if (pid == "" && match($i, /pid=[0-9]+/)) pid = substr($i, RSTART + 4, RLENGTH - 4)
            }
            if (pid != "") print $5, ino, pid
        }'
}

# The process behind an entry, if one runs: for a socket, one that listens on that very file;
# for a lock file, the one it names.
behind() {
    case "$1" in
    *-lock)
        pid=$(tr -d ' \n' <"$1" 2>/dev/null || true)
        [ -n "$pid" ] && [ -d "/proc/$pid" ] && echo "$pid"
        return 0
        ;;
    esac
    inode=$(stat -c %i "$1" 2>/dev/null || true)
    printf '%s\n' "$listeners" | awk -v path="$1" -v ino="$inode" '$1 == path && $2 == ino { print $3; exit }'
}

# The processes listening on an X socket, by its path or in the abstract namespace.
x_servers() { printf '%s\n' "$listeners" | awk 'NF == 3 { print $3 }' | sort -u; }

# Whether process $1 is the run's: a descendant of the recorded process, or marked by the run.
parent_of() {
    # The field after the command name, which may hold spaces and brackets.
    sed -n 's/.*) [A-Za-z] \([0-9]*\) .*/\1/p' "/proc/$1/stat" 2>/dev/null
}
of_the_run() {
    p=$1
    while [ -n "$p" ] && [ "$p" -gt 1 ]; do
        [ "$p" != "$run_root" ] || return 0
        p=$(parent_of "$p")
    done
    { tr '\0' '\n' <"/proc/$1/environ"; } 2>/dev/null | grep -qxF "VPGLS_X11_RUN=$file"
}
command_of() { { tr '\0' ' ' <"/proc/$1/cmdline"; } 2>/dev/null || true; }

case "$mode" in
record)
    # The first line names the run: the process that recorded, which starts every step.
    { echo "run $PPID"; entries; } >"$file"
    rm -f "$file.servers"
    echo "x11-leftovers: $(($(grep -c . "$file") - 1)) entries in /tmp/.X11-unix and /tmp/.X*-lock before"
    ;;
check)
    [ -f "$file" ] || { echo "x11-leftovers: no record $file (run record first)" >&2; exit 2; }
    run_root=$(sed -n '1s/^run \([0-9]*\)$/\1/p' "$file")
    [ -n "$run_root" ] || { echo "x11-leftovers: $file is not a record of this script" >&2; exit 2; }
    left=""
    others=""
    command -v ss >/dev/null 2>&1 || { echo "x11-leftovers: needs ss (iproute2)" >&2; exit 2; }
    listeners=$(listeners)
    sed 1d "$file" >"$file.was"
    entries >"$file.now"
    new=$(comm -13 "$file.was" "$file.now" | cut -d' ' -f1)
    rm -f "$file.was" "$file.now"
    for f in $new; do
        pid=$(behind "$f")
        if [ -n "$pid" ]; then
            why="process $pid: $(command_of "$pid")"
            if of_the_run "$pid"; then left="$left
  $f (still served by $why)"; else others="$others
  $f ($why)"; fi
        elif [ -f "$file.servers" ] && grep -q "^$f " "$file.servers"; then
            left="$left
  $f (its server, started by tests/xvfb-run.sh, is gone without removing it: $(grep "^$f " "$file.servers" | tail -1 | cut -d' ' -f2-))"
        else
            others="$others
  $f (nothing behind it; not started by tests/xvfb-run.sh in this run)"
        fi
    done
    # A server of the run that still runs though its socket is no new file (it took over a name
    # in use, or listens in the abstract namespace only).
    for pid in $(x_servers); do
        case "$left" in *"process $pid:"*) continue ;; esac
        ! of_the_run "$pid" || left="$left
  an X server of the run still runs, process $pid: $(command_of "$pid")"
    done
    [ -z "$others" ] || echo "x11-leftovers: new since the record, but not the run's (not judged):$others"
    if [ -z "$left" ]; then
        echo "x11-leftovers: the run left no X socket, lock file or server behind"
        exit 0
    fi
    echo "x11-leftovers: left behind by the run:$left" >&2
    exit 1
    ;;
*) usage ;;
esac
