#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# clang-format --dry-run -Werror over the C++ sources of the given directories (default: all
# tracked sources): any line the formatter would change fails the run.
# usage: scripts/format-check.sh [DIR...]
set -eu
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null 2>&1; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends clang-format
fi
files=$(git ls-files -- "${@:-.}" | grep -E '\.(cpp|h)$' || true)
status=0
for f in $files; do
    clang-format --dry-run -Werror "$f" 2>/dev/null || { echo "format-check: $f is not formatted" >&2; status=1; }
done
echo "format-check: $(printf '%s\n' "$files" | grep -c .) files in ${*:-the whole tree}$([ "$status" -eq 0 ] && echo ", all formatted")"
exit "$status"
