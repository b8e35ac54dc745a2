#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Sets up a fresh machine, builds everything and runs the whole test suite. Every part is asked
# for by name (ON, not AUTO), so that configuring fails when one of them cannot be built, and
# warnings are errors. Every skipped entry is named at the end with the reasons it gave (for
# a GoogleTest program, the reasons of its skipped cases).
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

# ctest shows a test's output only when it fails, so why an entry was skipped would go unseen:
# one line for each skipped entry and reason, from the entry's "SKIPPED: ..." line or from the
# GoogleTest cases it skipped (the reason given to GTEST_SKIP, and the cases).
skipped=$(sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .*\*\*\*Skipped.*/\1/p' "$build/Testing/test-sh.log")
if [ -n "$skipped" ]; then
    awk -v names="$(printf '%s\n' "$skipped" | tr '\n' ' ')" '
        function add(reason, name) {
            key = test SUBSEP reason
            if (!(key in count)) order[++keys] = key
            count[key]++
            if (name != "" && count[key] <= 3) cases[key] = cases[key] (count[key] > 1 ? ", " : "") name
            seen[test] = 1
        }
        BEGIN { n = split(names, list, " "); for (i = 1; i <= n; i++) wanted[list[i]] = 1 }
        /^[0-9]+\/[0-9]+ Test: / { test = $3; reason = ""; after_skip = 0; next }
        !(test in wanted) { next }
        /^SKIPPED: / { add(substr($0, 10), ""); next }
        /^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)$/ {
            add(reason == "" ? "(no reason given)" : reason, $4)
            reason = ""; after_skip = 0; next
        }
        after_skip { reason = $0; after_skip = 0; next }
        /: Skipped$/ { after_skip = 1; next }
        END {
            for (i = 1; i <= keys; i++) {
                split(order[i], part, SUBSEP)
                line = "test.sh: skipped: " part[1] ": " part[2]
                if (cases[order[i]] != "") {
                    line = line " (" count[order[i]] (count[order[i]] == 1 ? " case: " : " cases: ") cases[order[i]]
                    if (count[order[i]] > 3) line = line ", ..."
                    line = line ")"
                }
                print line
            }
            for (name in wanted) if (!(name in seen)) silent = silent " " name
            if (silent != "") printf "test.sh: skipped without a reason:%s\n", silent
        }' "$build/Testing/Temporary/LastTest.log"
fi
exit "$status"
