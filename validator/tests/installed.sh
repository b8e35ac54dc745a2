#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# vpgls-play --validate from an installed prefix: the build installed into a scratch directory,
# run from there (from /, so nothing is found relative to the build tree), must find the
# installed plug-in and pass.
# usage: installed.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT INT TERM
cmake --install "$build" --prefix "$prefix" >/dev/null
cd /
status=0
out=$("$prefix/bin/vpgls-play" --validate --seconds 2 --cycles 3 --fault-rounds 1 --seed 1) || status=$?
printf '%s\n' "$out" | tail -n 5
plugin=$(printf '%s\n' "$out" | sed -n 's/^vpgls-validate: plug-in //p')
case "$plugin" in
"$prefix"/*) ;;
*) echo "installed.sh: the installed validator checked $plugin, not a plug-in under $prefix" >&2; exit 1 ;;
esac
[ "$status" -eq 0 ] || { echo "installed.sh: exit status $status" >&2; exit 1; }
printf '%s\n' "$out" | tail -n 1 | grep -q '^PASS: ' || { echo "installed.sh: no PASS verdict" >&2; exit 1; }
echo "installed.sh: the installed vpgls-play --validate passed on $plugin"
