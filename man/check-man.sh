#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Keeps a manual page in step with its program: every option that "PROGRAM --help" lists (with
# its argument's name) is documented under OPTIONS and nothing else is, the exit statuses that
# --help names are the ones under EXIT STATUS, and the page renders without a groff warning.
# usage: check-man.sh PROGRAM PAGE
set -eu
[ $# -eq 2 ] || { echo "usage: check-man.sh PROGRAM PAGE" >&2; exit 2; }
program=$1 page=$2
tmp=$(mktemp -d)
# shellcheck source=../scripts/on-exit.sh
. "$(dirname "$0")/../scripts/on-exit.sh"
on_exit 'rm -rf "$tmp"'
name=$(basename "$page")

"$program" --help >"$tmp/help" 2>&1 || { echo "$name: '$program --help' failed" >&2; cat "$tmp/help" >&2; exit 1; }

# An option line of --help starts with spaces and one or more "--name [ARG]" joined by ", ".
grep -E '^ +--' "$tmp/help" | sed -E 's/^ +//' | while IFS= read -r line; do
    while :; do
        opt=$(printf '%s\n' "$line" | sed -nE 's/^(--[a-z0-9-]+)( ([A-Z][A-Z.]*|\[[A-Z.]+\]))?( .*|,.*)?$/\1\2/p')
        [ -n "$opt" ] || break
        printf '%s\n' "$opt"
        line=$(printf '%s\n' "$line" | sed -nE 's/^--[a-z0-9-]+( ([A-Z][A-Z.]*|\[[A-Z.]+\]))?, *(--.*)$/\3/p')
        [ -n "$line" ] || break
    done
done | sort -u >"$tmp/help-options"

# In the page: the line after each .TP of the OPTIONS section, with the roff taken out.
plain() { sed -E 's/\\-/-/g; s/\\f[BIRP]//g; s/"//g; s/^\.(B|BI|BR|I|IR) //; s/  +/ /g; s/ +$//'; }
section() { awk -v want="$1" '/^\.SH /{ on = (substr($0, 5) == want) ; next } on && prev == ".TP" { print } { prev = $0 }' "$page"; }
section OPTIONS | plain | sort -u >"$tmp/page-options"

status=0
if ! cmp -s "$tmp/help-options" "$tmp/page-options"; then
    echo "$name: options differ from '$(basename "$program") --help' (< --help only, > page only):" >&2
    diff "$tmp/help-options" "$tmp/page-options" | grep '^[<>]' >&2
    status=1
fi

# Exit statuses: the numbers that open the text after "Exit status:" or follow ",", ";" or "/".
sed -n '/Exit status:/,$p' "$tmp/help" | tr '\n' ' ' | sed 's/.*Exit status://' |
    grep -oE '(^|[,;/]) *[0-9]+ ' | grep -oE '[0-9]+' | sort -u >"$tmp/help-status"
section "EXIT STATUS" | plain | sort -u >"$tmp/page-status"
if [ ! -s "$tmp/help-status" ]; then
    echo "$name: '$(basename "$program") --help' names no exit status" >&2
    status=1
elif ! cmp -s "$tmp/help-status" "$tmp/page-status"; then
    echo "$name: exit statuses differ from --help (< --help only, > page only):" >&2
    diff "$tmp/help-status" "$tmp/page-status" | grep '^[<>]' >&2
    status=1
fi

# The check lintian makes of an installed manual page.
if ! LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" \
    >/dev/null 2>"$tmp/warnings" || [ -s "$tmp/warnings" ]; then
    echo "$name: the page does not render cleanly:" >&2
    cat "$tmp/warnings" >&2
    status=1
fi
[ "$status" -ne 0 ] || echo "$name: $(wc -l <"$tmp/help-options") options and $(wc -l <"$tmp/help-status") exit statuses in step with --help"
exit "$status"
