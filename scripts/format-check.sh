#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# clang-format --dry-run -Werror over the C++ sources of the given directories (default: all
# tracked sources): any line the formatter would change fails the run. The formatter is Debian
# 12's clang-format 14 (scripts/install-deps.sh); another version may format some lines otherwise.
# usage: scripts/format-check.sh [DIR...]
set -eu
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null 2>&1 || scripts/install-deps.sh
version=$(clang-format --version | sed -n 's/.*clang-format version \([0-9][0-9.]*\).*/\1/p')
files=$(git ls-files -- "${@:-.}" | grep -E '\.(cpp|h)$' || true)
status=0
for f in $files; do
    clang-format --dry-run -Werror "$f" 2>/dev/null || { echo "format-check: $f is not formatted" >&2; status=1; }
done
echo "format-check: clang-format $version, $(printf '%s\n' "$files" | grep -c .) files in ${*:-the whole tree}$([ "$status" -eq 0 ] && echo ", all formatted")"
exit "$status"
