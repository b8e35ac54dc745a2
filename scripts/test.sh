#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Sets up a fresh machine, builds everything and runs the whole test suite. Every part is asked
# for by name (ON, not AUTO), so that configuring fails when one of them cannot be built, and
# warnings are errors. Tests that were skipped are summed up at the end with the reason they gave.
# usage: scripts/test.sh [BUILD_DIR]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVPGLS_WERROR=ON \
    -DVPGLS_BUILD_TESTS=ON -DVPGLS_BUILD_BENCH=ON -DVPGLS_BUILD_PLAYER=ON
cmake --build "$build" -j"$(nproc)"
status=0
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --output-log "$build/Testing/test-sh.log" || status=$?

# ctest shows a test's output only when it fails, so a skipped test's reason ("SKIPPED: ..." in
# its output) would go unseen: one line per reason, with the number of tests that gave it.
skipped=$(sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .*\*\*\*Skipped.*/\1/p' "$build/Testing/test-sh.log")
if [ -n "$skipped" ]; then
    awk -v names="$(printf '%s\n' "$skipped" | tr '\n' ' ')" '
        BEGIN { n = split(names, list, " "); for (i = 1; i <= n; i++) wanted[list[i]] = 1 }
        /^[0-9]+\/[0-9]+ Test: / { test = $3 }
        /^SKIPPED: / && (test in wanted) && !(test in seen) {
            seen[test] = 1; reason = substr($0, 10)
            if (!(reason in count)) order[++reasons] = reason
            count[reason]++
        }
        END {
            for (i = 1; i <= reasons; i++)
                printf "test.sh: %d skipped (listed above as not run): %s\n", count[order[i]], order[i]
            for (name in wanted) if (!(name in seen)) silent = silent " " name
            if (silent != "") printf "test.sh: skipped without a reason:%s\n", silent
        }' "$build/Testing/Temporary/LastTest.log"
fi
exit "$status"
