#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Writes the Debian package's changelog (gzip -9n) from the project's CHANGELOG.md: one entry
# per "## VERSION - YYYY-MM-DD" heading, one item per "- " bullet, wrapped within 80 columns.
# The newest entry must be the version being packaged.
# usage: debian-changelog.sh CHANGELOG.md PACKAGE VERSION "MAINTAINER <MAIL>" OUT.gz
set -eu
[ $# -eq 5 ] || { echo "usage: debian-changelog.sh CHANGELOG PACKAGE VERSION MAINTAINER OUT" >&2; exit 2; }
changelog=$1 package=$2 version=$3 maintainer=$4 out=$5
fail() { echo "debian-changelog.sh: $changelog: $*" >&2; exit 1; }

newest=$(sed -n 's/^## \([^ ]*\) - [0-9-]*$/\1/p' "$changelog" | head -n 1)
[ -n "$newest" ] || fail "no release heading (## VERSION - YYYY-MM-DD)"
[ "$newest" = "$version" ] || fail "the newest release is $newest, the project's version is $version"

tmp="$out.tmp"
# shellcheck source=../scripts/on-exit.sh
. "$(dirname "$0")/../scripts/on-exit.sh"
on_exit 'rm -f "$tmp"'
# The dates in RFC 2822 form, computed here because awk has no calendar.
dates=$(sed -n 's/^## [^ ]* - \([0-9-]*\)$/\1/p' "$changelog" | while read -r day; do
    LC_ALL=C date -u -R -d "$day 12:00:00" 2>/dev/null || echo "bad date $day"
done)
case "$dates" in *"bad date"*) fail "$(echo "$dates" | grep "bad date" | head -n 1)" ;; esac
awk -v package="$package" -v maintainer="$maintainer" -v dates="$dates" '
function flush_item() {
    if (item == "") return
    n = split(item, words, " ")
    line = "  *"
    for (i = 1; i <= n; i++) {
        if (length(line) + 1 + length(words[i]) > 78) { print line; line = "   " }
        line = line " " words[i]
    }
    print line
    item = ""
}
function close_entry() {
    flush_item()
    if (open) { print ""; print " -- " maintainer "  " date_of[entry]; open = 0 }
}
BEGIN { split(dates, date_of, "\n") }
/^## [^ ]+ - [0-9-]+$/ {
    close_entry()
    if (entry) print ""
    entry++
    print package " (" $2 ") unstable; urgency=medium"
    print ""
    open = 1
    next
}
open && /^- / { flush_item(); item = substr($0, 3); next }
open && /^  +[^ ]/ && item != "" { sub(/^ +/, ""); item = item " " $0; next }
/^## / { close_entry(); next }
END { close_entry() }
' "$changelog" >"$tmp"
grep -q '^  \* ' "$tmp" || fail "the newest release lists no change"
gzip -9n -c "$tmp" >"$out"
