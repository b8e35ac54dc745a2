#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the plug-in, the loader, the player and every test with AddressSanitizer and
# UndefinedBehaviorSanitizer (address) or ThreadSanitizer (thread) in a build tree of its own,
# and runs every test there: all but the real player's (label xmms), which a sanitizer build
# does not configure, as that player is not instrumented. Any sanitizer report fails the run.
# usage: scripts/sanitize.sh address|thread
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
mode=${1:-}
case "$mode" in
address) build="build-asan" ;;
thread) build="build-tsan" ;;
*)
    echo "usage: scripts/sanitize.sh address|thread" >&2
    exit 2
    ;;
esac
scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVPGLS_SANITIZE="$mode" -DVPGLS_WERROR=ON \
    -DVPGLS_BUILD_TESTS=ON -DVPGLS_BUILD_PLAYER=ON -DVPGLS_BUILD_BENCH=OFF
cmake --build "$build" -j"$(nproc)"

# ASan and UBSan stop a test at the first report; TSan lets it finish and exits 66. The only
# suppressions are for libX11's internals (.ci/lsan.supp, one reason per entry) and for GLib's
# locking, which TSan cannot see (.ci/tsan.supp); the LeakSanitizer one names a function deep
# inside libX11, which only the slow unwinder reaches (libX11 keeps no frame pointers), hence
# fast_unwind_on_malloc=0.
# intercept_tls_get_addr=0: GCC 12's runtime records each thread's dynamic TLS blocks (the
# plug-in's thread_local, libjpeg's) from __tls_get_addr, and takes a block whose address is 16
# past a page boundary, as ASan's allocator gives the first chunk of a size class, for glibc
# 2.19's layout and reads a size from the 16 bytes before it: LeakSanitizer's tracer then scans
# a range like [0x5c, 0x2000115e), crashes ("Tracer caught signal 11") and no leak is checked.
# Without the interception those blocks are heap chunks that glibc allocated from ld.so, which
# LeakSanitizer still scans as roots.
# Every process writes its reports to a file of its own under $logs (log_path): a report from a
# child process whose output a test reads and drops, or whose exit status it ignores, still
# counts.
logs="$root/$build/sanitizer-logs"
rm -rf "$logs"
mkdir -p "$logs"
ASAN_OPTIONS="fast_unwind_on_malloc=0:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:strict_string_checks=1:intercept_tls_get_addr=0:log_path=$logs/asan"
LSAN_OPTIONS="suppressions=$root/.ci/lsan.supp:print_suppressions=1"
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$logs/ubsan"
TSAN_OPTIONS="halt_on_error=0:exitcode=66:second_deadlock_stack=1:suppressions=$root/.ci/tsan.supp:log_path=$logs/tsan"
export ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS

# A sanitizer's report, or the sanitizer's own failure (LeakSanitizer's tracer crashing, a
# CHECK failing inside the runtime), each of which ends the checking it should have done.
reports="WARNING: ThreadSanitizer|ERROR: (Address|Leak|Thread|UndefinedBehavior)Sanitizer|runtime error:|Sanitizer has encountered a fatal error|Tracer caught signal|Sanitizer CHECK failed|CHECK failed:"

tally_name="sanitize $mode"
# shellcheck source=tally.sh
. scripts/tally.sh
run "the test suite" ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

# In the test output (what a test printed) and in every process's own report file.
no_reports() {
    found="$build/sanitizer-reports.txt"
    : >"$found"
    log="$build/Testing/Temporary/LastTest.log"
    [ ! -f "$log" ] || grep -E -n "$reports" "$log" >>"$found" || true
    for f in "$logs"/*; do
        [ -f "$f" ] || continue
        grep -E -H -n "$reports" "$f" >>"$found" || true
    done
    if [ -s "$found" ]; then
        echo "sanitize.sh: sanitizer reports or failures (all of them in $found; each process's whole report in $logs):" >&2
        cut -c1-200 "$found" | head -20 >&2
        return 1
    fi
    return 0
}
run "no sanitizer report or failure in any process" no_reports

# The leak check at the ends where it once failed: a start-up that fails (SDL_VIDEODRIVER=bogus)
# and the X server ending under the playing player (Xlib's handler exits from the worker).
# A leak that the player cannot have made is put into its process: the check must report it,
# and LeakSanitizer must not fail.
if [ "$mode" = address ]; then
    player="$build/player/vpgls-play"
    inject="$build/inject-leak.so"
    # The block is made and dropped on a thread of its own, ended before any leak check: no
    # stack or register of a live thread still holds its address, which the check would take
    # for a reference.
    cat >"$inject.c" <<'EOF'
#include <pthread.h>
#include <stdlib.h>
static void *leak(void *unused)
{
    void *block = malloc(4242);
    __asm__ volatile("" : : "r"(block) : "memory");
    return unused;
}
__attribute__((constructor)) static void inject(void)
{
    pthread_t thread;
    if (pthread_create(&thread, 0, leak, 0) == 0)
        pthread_join(thread, 0);
}
EOF
    cc -shared -fPIC -pthread -o "$inject" "$inject.c"
    # ASan's runtime first, as it must be.
    preload="$(ldd "$player" | awk '/libasan/ { print $3 }') $root/$inject"
    # leaky DIR [NAME=VALUE]... PLAYER ARG...: the player with the leak injected (into it alone,
    # not into a program that starts it), reporting into DIR.
    leaky() {
        dir=$1
        shift
        env ASAN_OPTIONS="$ASAN_OPTIONS:log_path=$dir/asan" LD_PRELOAD="$preload" "$@"
    }
    # leak_checked NAME STATUS PATTERN RUNNER: RUNNER DIR runs the player, which must end with
    # STATUS, print PATTERN (the path was taken) and report the injected leak alone, with no
    # failure of the check.
    leak_checked() {
        dir="$logs/$1"
        mkdir -p "$dir"
        status=0
        "$4" "$dir" >"$dir/out" 2>&1 || status=$?
        cat "$dir/out"
        [ "$status" -eq "$2" ] || { echo "sanitize.sh: exit status $status, not $2" >&2; return 1; }
        grep -q "$3" "$dir/out" || { echo "sanitize.sh: no \"$3\" from the player" >&2; return 1; }
        cat "$dir"/asan.* >"$dir/report" 2>/dev/null || true
        if grep -E "$reports" "$dir/report" | grep -v "ERROR: LeakSanitizer: detected memory leaks" >&2; then
            return 1
        fi
        leaks=$(grep -c -E "^(Direct|Indirect) leak of" "$dir/report" || true)
        grep -q "^Direct leak of 4242 byte(s) in 1 object(s)" "$dir/report" && [ "$leaks" -eq 1 ] ||
            { echo "sanitize.sh: want the injected leak alone; the report ($dir/report):" >&2; cat "$dir/report" >&2; return 1; }
        echo "the injected leak, and no other: $(grep "^SUMMARY" "$dir/report")"
    }
    # The player's own status would be 3 (the plug-in failed to start); with a leak found,
    # LeakSanitizer's 1 replaces it.
    bogus_driver() { leaky "$1" SDL_VIDEODRIVER=bogus "$player" --no-audio --seconds 5; }
    run "the leak check at a failed start-up (SDL_VIDEODRIVER=bogus)" leak_checked bogus-driver 1 "Unable to initialize SDL" bogus_driver
    # The server is ended with SIGTERM once the player's window exists; it removes its socket.
    x_server_ends() {
        # shellcheck disable=SC2016
        tests/xvfb-run.sh 24 sh -c '
            "$@" & player=$!
            timeout 60 xdotool search --sync --name "Vendrake Pairglass" >/dev/null || { kill "$player"; exit 1; }
            for stat in /proc/[0-9]*/stat; do  # the server: xvfb-run.sh started it, as it started sh
                { read -r pid name _ parent _ <"$stat"; } 2>/dev/null || continue
                [ "$parent" = "$PPID" ] && [ "$name" = "(Xvfb)" ] && kill -TERM "$pid"
            done
            wait "$player"' sh env ASAN_OPTIONS="$ASAN_OPTIONS:log_path=$1/asan" LD_PRELOAD="$preload" \
            SDL_VIDEODRIVER=x11 "$player" --no-audio --seconds 60
    }
    run "the leak check at the X server's end" leak_checked x-server-end 1 "X connection to :[0-9]* broken" x_server_ends
fi
tally_end
