#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# scripts/dpkg-lock.sh against a package manager's lock held by another process, on a private
# copy of the package database (DPKG_ADMINDIR), so that the machine's own lock is never touched:
# the real apt-get (a read-only "check") waits for the frontend lock and runs once it is free,
# and fails at once without the wait; dpkg runs only once the lock is free, holding it itself and
# told so, or not at all when the wait times out; "apt-get update" tries again while the lists'
# lock is the only reason it failed, and not for any other failure.
# usage: dpkg_lock_test.sh SOURCE_DIR
set -eu
src=$1
work=$(mktemp -d)
holder_pid=""
cleanup() {
    [ -z "$holder_pid" ] || { kill "$holder_pid" 2>/dev/null || true; wait "$holder_pid" 2>/dev/null || true; }
    rm -rf "$work"
}
# shellcheck source=../scripts/on-exit.sh
. "$(dirname "$0")/../scripts/on-exit.sh"
on_exit cleanup
failures=0
fail() { echo "dpkg_lock_test: FAIL: $*" >&2; failures=$((failures + 1)); }

DPKG_ADMINDIR=$work/admin
export DPKG_ADMINDIR
mkdir -p "$DPKG_ADMINDIR" "$work/bin"
cp /var/lib/dpkg/status "$DPKG_ADMINDIR/status"
lock=$DPKG_ADMINDIR/lock-frontend
# apt keeps no cache files of the private database.
nocache="-o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache="
# shellcheck source=../scripts/dpkg-lock.sh
. "$src/scripts/dpkg-lock.sh"

# wait_for FILE PATTERN: until FILE holds PATTERN (60 s only catch a hang).
wait_for() {
    i=0
    until grep -q "$2" "$1" 2>/dev/null; do
        i=$((i + 1))
        [ "$i" -le 600 ] || { fail "no \"$2\" in $1 after 60 s"; return 1; }
        sleep 0.1
    done
}
# An fcntl lock on the whole file, as apt and dpkg take it, until SIGTERM.
hold_lock() {
    rm -f "$work/held"
    python3 -c '
import fcntl, os, signal, sys
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o640)
fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
open(sys.argv[2], "w").write("held\n")
while True:
    signal.pause()
' "$lock" "$work/held" &
    holder_pid=$!
    wait_for "$work/held" held
}
release_lock() {
    kill "$holder_pid"
    wait "$holder_pid" || true
    holder_pid=""
}
# Whether another process can take the lock now (the probe runs in a process of its own).
lock_is_free() {
    python3 -c '
import fcntl, os, sys
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o640)
try:
    fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
except OSError:
    sys.exit(1)
' "$lock"
}

# 1. apt-get: without the wait it fails at once; with it, it waits and runs when the lock is free.
hold_lock
status=0
# shellcheck disable=SC2086
VPGLS_LOCK_TIMEOUT=0 apt_get $nocache check >"$work/apt0.log" 2>&1 || status=$?
[ "$status" -ne 0 ] && grep -q "Could not get lock $lock" "$work/apt0.log" ||
    fail "apt-get with no wait did not fail on the held lock (status $status): $(cat "$work/apt0.log")"
# shellcheck disable=SC2086
(apt_get $nocache check >"$work/apt.log" 2>&1 && echo 0 >"$work/apt.status" || echo $? >"$work/apt.status") &
apt_pid=$!
if wait_for "$work/apt.log" "Waiting for cache lock"; then
    [ ! -f "$work/apt.status" ] || fail "apt-get ended while the lock was held: $(cat "$work/apt.log")"
fi
release_lock
wait "$apt_pid"
[ "$(cat "$work/apt.status")" = 0 ] || fail "apt-get failed after the lock was freed: $(cat "$work/apt.log")"

# 2. dpkg (a stand-in on the PATH that records how it was run): it starts only after the lock is
# free, holds the lock while it runs, and is told that its front end holds it.
cat >"$work/bin/dpkg" <<EOF
#!/bin/sh
{
    echo "args: \$*"
    echo "DPKG_FRONTEND_LOCKED=\${DPKG_FRONTEND_LOCKED:-}"
    if python3 -c 'import fcntl, os, sys; fcntl.lockf(os.open(sys.argv[1], os.O_RDWR), fcntl.LOCK_EX | fcntl.LOCK_NB)' "$lock" 2>/dev/null; then
        echo "lock: free"
    else
        echo "lock: held"
    fi
} >"$work/dpkg.ran"
EOF
chmod +x "$work/bin/dpkg"
hold_lock
(PATH=$work/bin:$PATH dpkg_locked -i "$work/some package.deb" >"$work/dpkg.log" 2>&1 && echo 0 >"$work/dpkg.status" || echo $? >"$work/dpkg.status") &
dpkg_pid=$!
if wait_for "$work/dpkg.log" "waiting for the package manager's lock $lock"; then
    [ ! -f "$work/dpkg.ran" ] || fail "dpkg ran while the lock was held"
fi
release_lock
wait "$dpkg_pid"
[ "$(cat "$work/dpkg.status")" = 0 ] || fail "dpkg_locked failed: $(cat "$work/dpkg.log")"
want="args: -i $work/some package.deb
DPKG_FRONTEND_LOCKED=1
lock: held"
[ "$(cat "$work/dpkg.ran" 2>/dev/null)" = "$want" ] ||
    fail "dpkg ran as: $(cat "$work/dpkg.ran" 2>/dev/null || echo "(not at all)"), want: $want"
lock_is_free || fail "the lock is still held after dpkg ended"

# 3. A wait that times out: dpkg does not run, and the failure says why.
rm -f "$work/dpkg.ran"
hold_lock
status=0
PATH=$work/bin:$PATH VPGLS_LOCK_TIMEOUT=1 dpkg_locked -r vpgls >"$work/late.log" 2>&1 || status=$?
release_lock
[ "$status" -ne 0 ] || fail "dpkg_locked succeeded though the lock stayed held"
[ ! -f "$work/dpkg.ran" ] || fail "dpkg ran though the lock stayed held"
grep -q "$lock was still locked after 1 s" "$work/late.log" || fail "no time-out line: $(cat "$work/late.log")"

# 4. apt-get update (a stand-in): tried again after the lists' lock, not after other failures.
cat >"$work/bin/apt-get" <<EOF
#!/bin/sh
echo "\$*" >>"$work/update.calls"
n=\$(grep -c . "$work/update.calls")
case "\$(cat "$work/update.mode")" in
lock) [ "\$n" -ge 2 ] && exit 0; echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1 (apt-get)"; exit 100 ;;
other) echo "E: The repository 'x' does not have a Release file."; exit 100 ;;
esac
EOF
chmod +x "$work/bin/apt-get"
for mode in lock other; do
    echo "$mode" >"$work/update.mode"
    rm -f "$work/update.calls"
    status=0
    PATH=$work/bin:$PATH apt_get update -qq >"$work/update.log" 2>&1 || status=$?
    calls=$(grep -c . "$work/update.calls")
    case $mode in
    lock) [ "$status" -eq 0 ] && [ "$calls" -eq 2 ] && grep -q "waiting for the package lists' lock" "$work/update.log" ||
        fail "update behind the lists' lock: status $status after $calls calls: $(cat "$work/update.log")" ;;
    other) [ "$status" -eq 100 ] && [ "$calls" -eq 1 ] ||
        fail "update that failed otherwise: status $status after $calls calls" ;;
    esac
done
grep -q -- "-o DPkg::Lock::Timeout=600 .*update -qq" "$work/update.calls" ||
    fail "apt-get was not given the lock time-out: $(cat "$work/update.calls")"

[ "$failures" -eq 0 ] || { echo "dpkg_lock_test: $failures failures" >&2; exit 1; }
echo "dpkg_lock_test: apt-get and dpkg waited for the held lock, ran when it was free, and gave up after the time-out"
