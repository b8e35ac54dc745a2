#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# scripts/x11-leftovers.sh with X servers of the run and X servers of others side by side, as on
# a shared machine. This script is the run: it records, starts servers, checks. Others' servers
# are started in a session of their own, without the run's mark (VPGLS_X11_RUN), and their
# parent gone, as another user's would be. Left behind by the run and reported: a server left
# running, one killed with SIGKILL through tests/xvfb-run.sh (its socket stays), one whose
# parent is gone (found by the mark), one whose socket file is gone (found by its process).
# Not the run's and not judged: another's server left running and another's killed with
# SIGKILL. A second run that ends its own server cleanly passes while another's still runs.
# usage: x11_leftovers_test.sh SOURCE_DIR
set -eu
src=$1
# As root, in a mount namespace of its own with a /tmp/.X11-unix of its own: X servers of other
# sessions on this machine, which take over a socket name that a killed server left, cannot
# take over this test's, and its servers' sockets stay out of the machine's directory. On a
# machine where no X server has run yet there is no such directory to mount over: it is made as
# an X server makes it.
if [ -z "${VPGLS_X11_TEST_OWN_DIR:-}" ] && [ "$(id -u)" -eq 0 ] && unshare -m --propagation private true 2>/dev/null; then
    [ -d /tmp/.X11-unix ] || install -d -m 1777 /tmp/.X11-unix
    VPGLS_X11_TEST_OWN_DIR=1 exec unshare -m --propagation private sh -c \
        'mount -t tmpfs -o mode=1777,size=1m x11-unix /tmp/.X11-unix && exec "$0" "$@"' "$0" "$@"
fi
work=$(mktemp -d)
failures=0
fail() { echo "x11_leftovers_test: FAIL: $*" >&2; failures=$((failures + 1)); }
check="$src/scripts/x11-leftovers.sh"
servers=""  # "pid display" of every server this test started, ended at exit
sockets=""  # the sockets that servers killed here with SIGKILL left

# wait_gone PID: until the process has ended (not our child, so no wait); 30 s only catch a hang.
wait_gone() {
    i=0
    while [ -d "/proc/$1" ] && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; do
        i=$((i + 1))
        [ "$i" -le 300 ] || { fail "process $1 did not end"; return 1; }
        sleep 0.1
    done
}
cleanup() {
    for s in $servers; do
        pid=${s%%:*}
        kill -TERM "$pid" 2>/dev/null && wait_gone "$pid" || true
    done
    for s in $sockets; do rm -f "$s" "/tmp/.X${s##*/X}-lock"; done
    rm -rf "$work"
}
# shellcheck source=../scripts/on-exit.sh
. "$(dirname "$0")/../scripts/on-exit.sh"
on_exit cleanup

# start NAME MARKED ORPHAN: an Xvfb whose display goes to $work/NAME.display and pid to
# $work/NAME.pid; $started is its socket. MARKED: with the run's mark in its environment (yes/no); ORPHAN: in a session
# of its own whose starter has ended (yes), or a child of this script (no).
start() {
    name=$1 marked=$2 orphan=$3
    rm -f "$work/$name.display" "$work/$name.pid"
    if [ "$marked" = yes ]; then mark="VPGLS_X11_RUN=$record"; else mark="-u VPGLS_X11_RUN"; fi
    xvfb='echo $$ >"$1"; exec Xvfb -displayfd 3 -screen 0 64x64x24 -nolisten tcp -noreset 2>/dev/null'
    # shellcheck disable=SC2086
    if [ "$orphan" = yes ]; then
        env $mark setsid -f sh -c "$xvfb" sh "$work/$name.pid" 3>"$work/$name.display"
    else
        env $mark sh -c "$xvfb" sh "$work/$name.pid" 3>"$work/$name.display" &
    fi
    i=0
    until [ -s "$work/$name.display" ] && [ -s "$work/$name.pid" ]; do
        i=$((i + 1))
        [ "$i" -le 300 ] || { fail "Xvfb $name did not start"; return 1; }
        sleep 0.1
    done
    servers="$servers $(cat "$work/$name.pid"):$(cat "$work/$name.display")"
    started=/tmp/.X11-unix/X$(cat "$work/$name.display")
}
# kill_hard NAME: SIGKILL, which leaves the server's socket behind.
kill_hard() {
    pid=$(cat "$work/$1.pid")
    kill -KILL "$pid"
    wait_gone "$pid"
    sockets="$sockets /tmp/.X11-unix/X$(cat "$work/$1.display")"
}

# 1. A run that leaves three servers of its own while two of others come and go.
record=$work/record
VPGLS_X11_RUN=$record
export VPGLS_X11_RUN
"$check" record "$record" >/dev/null
start others-live no yes
others_live=$started
start others-killed no yes
others_killed=$started
start own-live no no
own_live=$started
start own-orphan yes yes
own_orphan=$started
# One whose socket file is gone (taken over, or removed) while it listens in the abstract
# namespace: found by its process.
start own-unlinked no no
rm -f "$started"
# Through tests/xvfb-run.sh, whose server is then killed with SIGKILL under the command.
# shellcheck disable=SC2016
"$src/tests/xvfb-run.sh" 24 sh -c '
    for stat in /proc/[0-9]*/stat; do
        { read -r pid name _ parent _ <"$stat"; } 2>/dev/null || continue
        [ "$parent" = "$PPID" ] && [ "$name" = "(Xvfb)" ] && kill -KILL "$pid" && echo "$pid"
    done >"$1"
    echo "${DISPLAY#:}" >"$2"' sh "$work/own-killed.pid" "$work/own-killed.display"
sockets="$sockets /tmp/.X11-unix/X$(cat "$work/own-killed.display")"
own_killed=/tmp/.X11-unix/X$(cat "$work/own-killed.display")
[ -e "$own_killed" ] || fail "the server killed under tests/xvfb-run.sh left no socket to find"
# Last, so that no server started after it takes over its socket.
kill_hard others-killed
echo "others: $others_live (running), $others_killed (killed); the run's: $own_live (running), $own_orphan (its parent gone), $own_killed (killed)"
status=0
"$check" check "$record" >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] || fail "check gave $status, not 1"
# A running server by its socket or its process (on a machine where another server has left a
# socket under its name, it listens only in the abstract namespace), a killed one by its socket.
for name in own-live own-orphan own-killed own-unlinked; do
    s=/tmp/.X11-unix/X$(cat "$work/$name.display") pid=$(cat "$work/$name.pid")
    case $name in
    own-killed) by="^  $s " ;;
    own-unlinked) by="^  an X server of the run still runs, process $pid:" ;;
    *) by="^  $s \|process $pid:" ;;
    esac
    grep -q "$by" "$work/err" || fail "the run's $s ($name) is not reported: $(cat "$work/err")"
done
for name in others-live others-killed; do
    s=/tmp/.X11-unix/X$(cat "$work/$name.display") pid=$(cat "$work/$name.pid")
    ! grep -q "^  $s \|process $pid:" "$work/err" || fail "another's $s is reported as the run's: $(cat "$work/err")"
done
grep -q "^  $others_live (process $(cat "$work/others-live.pid"):" "$work/out" ||
    fail "another's running $others_live is not named as not judged: $(cat "$work/out")"

# 2. A run that ends its own server as it should passes, though another's runs still. The run's
# servers above are ended and the sockets left above removed first (a new server would take
# over such a name).
for name in own-live own-orphan own-unlinked; do
    pid=$(cat "$work/$name.pid")
    kill -TERM "$pid"
    wait_gone "$pid"
done
for s in $sockets; do rm -f "$s" "/tmp/.X${s##*/X}-lock"; done
record=$work/record2
VPGLS_X11_RUN=$record
"$check" record "$record" >/dev/null
start others-new no yes
others_new=$started
"$src/tests/xvfb-run.sh" 24 true || fail "tests/xvfb-run.sh 24 true failed"
status=0
"$check" check "$record" >"$work/out2" 2>"$work/err2" || status=$?
[ "$status" -eq 0 ] || fail "a clean run failed the check ($status): $(cat "$work/err2")"
grep -q "^  $others_new " "$work/out2" || fail "another's $others_new is not named: $(cat "$work/out2")"

[ "$failures" -eq 0 ] || { echo "x11_leftovers_test: $failures failures" >&2; exit 1; }
echo "x11_leftovers_test: the run's four leftovers reported, others' servers named and not judged, a clean run passes"
