# SPDX-License-Identifier: GPL-2.0-or-later
# shellcheck shell=sh
# Sourced by the scripts that install or remove packages: apt-get and dpkg wait for the package
# manager's locks, while another apt or dpkg on the machine holds them, instead of failing at once.
#   . scripts/dpkg-lock.sh
#   apt_get ARG...       apt-get with DPkg::Lock::Timeout; "apt_get update ..." also waits for the
#                        package lists' lock, which that option does not cover
#   dpkg_locked ARG...   dpkg, holding the frontend lock as apt does while dpkg runs
# VPGLS_LOCK_TIMEOUT: seconds to wait for a lock (default 600). $sudo, when set, runs the commands.
# DPKG_ADMINDIR, dpkg's own variable, names another package database (apt is pointed at it too).
apt_get() {
    vpgls_lock_timeout=${VPGLS_LOCK_TIMEOUT:-600}
    set -- -o DPkg::Lock::Timeout="$vpgls_lock_timeout" "$@"
    [ -z "${DPKG_ADMINDIR:-}" ] || set -- -o Dir::State::status="$DPKG_ADMINDIR/status" "$@"
    # sudo resets the environment: the front end apt asks for is passed on by name.
    set -- ${DEBIAN_FRONTEND:+DEBIAN_FRONTEND="$DEBIAN_FRONTEND"} apt-get "$@"
    # shellcheck disable=SC2154 # $sudo is the caller's
    case " $* " in
    *" update "*) ;;
    *)
        ${sudo:-} env "$@"
        return
        ;;
    esac
    # apt-get update takes /var/lib/apt/lists/lock without waiting: try again while that is the
    # only reason it failed.
    apt_get_waited=0
    while :; do
        apt_get_status=0
        apt_get_log=$(${sudo:-} env "$@" 2>&1) || apt_get_status=$?
        [ -z "$apt_get_log" ] || printf '%s\n' "$apt_get_log"
        [ "$apt_get_status" -ne 0 ] || return 0
        printf '%s\n' "$apt_get_log" | grep -q "Could not get lock" || return "$apt_get_status"
        if [ "$apt_get_waited" -ge "$vpgls_lock_timeout" ]; then
            echo "apt-get update: the lock was still held after $apt_get_waited s" >&2
            return "$apt_get_status"
        fi
        echo "apt-get update: waiting for the package lists' lock ($apt_get_waited of $vpgls_lock_timeout s)" >&2
        sleep 5
        apt_get_waited=$((apt_get_waited + 5))
    done
}

# dpkg itself does not wait for a lock. apt holds the frontend lock while it runs dpkg and tells
# dpkg so (DPKG_FRONTEND_LOCKED); this does the same, waiting for the lock first. The lock is an
# fcntl lock on the whole file, as apt and dpkg take it, kept across the exec of dpkg.
dpkg_locked() {
    vpgls_lock_timeout=${VPGLS_LOCK_TIMEOUT:-600}
    ${sudo:-} env ${DPKG_ADMINDIR:+DPKG_ADMINDIR="$DPKG_ADMINDIR"} python3 -c '
import fcntl, os, signal, sys
timeout, path, command = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o640)
try:
    fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
except OSError:
    print("dpkg: waiting for the package manager\x27s lock %s (up to %d s)" % (path, timeout),
          file=sys.stderr, flush=True)
    def late(signum, frame):
        print("dpkg: %s was still locked after %d s" % (path, timeout), file=sys.stderr)
        sys.exit(2)
    signal.signal(signal.SIGALRM, late)
    signal.alarm(timeout)
    fcntl.lockf(fd, fcntl.LOCK_EX)
    signal.alarm(0)
os.set_inheritable(fd, True)
os.environ["DPKG_FRONTEND_LOCKED"] = "1"
os.execvp(command[0], command)
' "$vpgls_lock_timeout" "${DPKG_ADMINDIR:-/var/lib/dpkg}/lock-frontend" dpkg "$@"
}
