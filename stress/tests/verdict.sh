#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs the stress test on one plug-in and checks how it ended: exactly one verdict line, the
# expected one (@PLUGIN@ stands for the plug-in's path; a trailing * matches any rest), the
# expected exit status, and the whole run within the bound.
# usage: verdict.sh BOUND_SECONDS STATUS 'VERDICT' STRESS_TEST --plugin PATH [ARG...]
set -u
bound=$1 want_status=$2 want=$3
shift 3
plugin=
prev=
for a in "$@"; do
    [ "$prev" = "--plugin" ] && plugin=$a
    prev=$a
done
want=$(printf '%s' "$want" | sed "s|@PLUGIN@|$plugin|g")
out=$(timeout -k 5 "$bound" "$@" 2>/dev/null)
status=$?
printf '%s\n' "$out" | tail -n 15
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "verdict.sh: the run took longer than $bound s" >&2
    exit 1
fi
verdicts=$(printf '%s\n' "$out" | grep -c -E '^(PASS|FAIL): ')
last=$(printf '%s\n' "$out" | tail -n 1)
ok=1
[ "$verdicts" -eq 1 ] || { echo "verdict.sh: $verdicts verdict lines, not one" >&2; ok=0; }
[ "$status" -eq "$want_status" ] || { echo "verdict.sh: exit status $status, not $want_status" >&2; ok=0; }
case "$want" in
*'*') case "$last" in "${want%\*}"*) ;; *) ok=0 ;; esac ;;
*) [ "$last" = "$want" ] || ok=0 ;;
esac
[ "$ok" -eq 1 ] || { printf 'verdict.sh: wanted  %s\nverdict.sh: the run %s\n' "$want" "$last" >&2; exit 1; }
echo "verdict.sh: as expected"
