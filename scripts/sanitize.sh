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
address) build=build-asan ;;
thread) build=build-tsan ;;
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
# suppressions are for libX11's and SDL's own internals (.ci/lsan.supp, one reason per entry) and
# for GLib's locking, which TSan cannot see (.ci/tsan.supp);
# they name functions deep inside libX11, which only the slow unwinder reaches (libX11 keeps no
# frame pointers), hence fast_unwind_on_malloc=0.
ASAN_OPTIONS="fast_unwind_on_malloc=0:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:strict_string_checks=1"
LSAN_OPTIONS="suppressions=$root/.ci/lsan.supp:print_suppressions=1"
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
TSAN_OPTIONS="halt_on_error=0:exitcode=66:second_deadlock_stack=1:suppressions=$root/.ci/tsan.supp"
export ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS

tally_name="sanitize $mode"
. scripts/tally.sh
run "the test suite" ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

# A report from a child process whose exit status a test does not look at still counts.
no_reports() {
    log="$build/Testing/Temporary/LastTest.log"
    if [ -f "$log" ] && grep -E -n "WARNING: ThreadSanitizer|ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:" "$log" >"$build/sanitizer-reports.txt"; then
        echo "sanitize.sh: sanitizer reports in the test output (see $build/sanitizer-reports.txt):" >&2
        cut -c1-160 "$build/sanitizer-reports.txt" | head -20 >&2
        return 1
    fi
    return 0
}
run "no sanitizer report in any process" no_reports
tally_end
