#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Puts the licence line "SPDX-License-Identifier: GPL-2.0-or-later" at the top of every tracked
# source, header, CMake file, linker script and script that lacks it: as the first line, or
# right after a "#!" line (and a Python coding line), in the file's own comment syntax. The XPM
# logos, documents and binary files are left alone.
# usage: scripts/spdx.sh [--check]   --check: change nothing, list what lacks it, exit 1 if any
set -eu
cd "$(dirname "$0")/.."
check=no
case "${1:-}" in
--check) check=yes ;;
"") ;;
*) echo "usage: scripts/spdx.sh [--check]" >&2; exit 2 ;;
esac
id="SPDX-License-Identifier: GPL-2.0-or-later"

# comment FILE: the licence line in FILE's comment syntax; nothing for a file to leave alone.
comment() {
    head -c 9 "$1" | grep -q '^/\* XPM \*/' && return 0
    case "$1" in
    *.cpp | *.cc | *.c | *.h | *.hpp) echo "// $id" ;;
    *.map) echo "/* $id */" ;;
    CMakeLists.txt | */CMakeLists.txt | *.cmake | *.sh | *.py) echo "# $id" ;;
    *) head -c 2 "$1" | grep -q '^#!' && echo "# $id" ;;
    esac
    return 0
}
# position FILE: the line the licence line belongs on (1, or after a "#!" and a coding line).
position() {
    line=1
    if head -c 2 "$1" | grep -q '^#!'; then
        line=2
        sed -n 2p "$1" | grep -q '^#.*coding[:=]' && line=3
    fi
    echo "$line"
}

missing=0
changed=0
bad=0
list=$(mktemp)
# shellcheck source=on-exit.sh
. scripts/on-exit.sh
on_exit 'rm -f "$list"'
git ls-files >"$list"
while IFS= read -r file; do
    [ -f "$file" ] || continue
    grep -Iq . "$file" 2>/dev/null || [ ! -s "$file" ] || continue  # binary
    text=$(comment "$file")
    [ -n "$text" ] || continue
    at=$(position "$file")
    [ "$(sed -n "${at}p" "$file")" = "$text" ] && continue
    if head -n 5 "$file" | grep -q 'SPDX-License-Identifier'; then
        echo "spdx.sh: $file: a licence line in the wrong place or form (want \"$text\" on line $at)" >&2
        bad=$((bad + 1))
        continue
    fi
    missing=$((missing + 1))
    if [ "$check" = yes ]; then
        echo "spdx.sh: $file lacks \"$text\" on line $at" >&2
    elif [ "$at" -eq 1 ] && [ ! -s "$file" ]; then
        printf '%s\n' "$text" >"$file"
        changed=$((changed + 1))
    else
        # sed's a/i text: a leading backslash keeps the text's own leading characters.
        if [ "$at" -eq 1 ]; then
            sed -i "1i\\
$text" "$file"
        else
            sed -i "$((at - 1))a\\
$text" "$file"
        fi
        changed=$((changed + 1))
    fi
done <"$list"
if [ "$check" = yes ]; then
    [ "$missing" -eq 0 ] && [ "$bad" -eq 0 ] && { echo "spdx.sh: every source, CMake file and script has its licence line"; exit 0; }
    echo "spdx.sh: $missing files lack the licence line, $bad have it misplaced (run scripts/spdx.sh)" >&2
    exit 1
fi
echo "spdx.sh: added the licence line to $changed files"
[ "$bad" -eq 0 ]
