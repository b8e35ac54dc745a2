# SPDX-License-Identifier: GPL-2.0-or-later
# shellcheck shell=sh
# Sourced by the CI scripts: runs labelled steps, counts them, and ends with one line.
#   tally_name=NAME; . scripts/tally.sh   (NAME prefixes every line)
#   run LABEL CMD [ARG...]                runs CMD; a failure is counted, not fatal
#   tally_end                             prints "NAME: P passed, F failed"; 1 if any failed
: "${tally_name:?set tally_name before sourcing scripts/tally.sh}"
tally_passed=0
tally_failed=0
tally_failures=""
run() {
    tally_label=$1
    shift
    echo "== $tally_name: $tally_label"
    if "$@"; then
        tally_passed=$((tally_passed + 1))
    else
        echo "== $tally_name: $tally_label FAILED" >&2
        tally_failed=$((tally_failed + 1))
        tally_failures="$tally_failures
  $tally_label"
    fi
}
tally_end() {
    echo "$tally_name: $tally_passed passed, $tally_failed failed"
    if [ "$tally_failed" -ne 0 ]; then
        echo "$tally_name: failed:$tally_failures" >&2
        return 1
    fi
    return 0
}
