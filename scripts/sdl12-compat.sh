#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs the window tests a second time, without rebuilding, against sdl12-compat (SDL 1.2 over
# SDL 2, what current distributions ship): its runtime is extracted into a scratch directory,
# not installed (tests/xmms/sdl12-compat-runtime.sh, which the real player's tests use too),
# and put first on LD_LIBRARY_PATH. Then a short stress test run on it.
# usage: scripts/sdl12-compat.sh BUILD_DIR
set -eu
cd "$(dirname "$0")/.."
build=${1:-}
if [ -z "$build" ]; then
    echo "usage: scripts/sdl12-compat.sh BUILD_DIR" >&2
    exit 2
fi
plugin_tests="$build/tests/vpgls_plugin_tests"
stress="$build/stress/vpgls-stress"
for f in "$plugin_tests" "$stress"; do
    [ -x "$f" ] || { echo "sdl12-compat.sh: no $f; build first (scripts/test.sh $build)" >&2; exit 1; }
done
scripts/install-deps.sh  # libsdl2-2.0-0, which sdl12-compat loads

scratch=$(mktemp -d)
# shellcheck source=on-exit.sh
. scripts/on-exit.sh
on_exit 'rm -rf "$scratch"'
tests/xmms/sdl12-compat-runtime.sh "$scratch/root"
lib="$scratch/root/usr/lib/x86_64-linux-gnu/sdl12-compat"
if ! LD_LIBRARY_PATH="$lib" ldd "$plugin_tests" | grep -q "$lib/libSDL-1.2.so.0"; then
    echo "sdl12-compat.sh: $plugin_tests does not pick up $lib/libSDL-1.2.so.0" >&2
    exit 1
fi

tally_name=sdl12-compat
. scripts/tally.sh
run "plug-in tests, Xvfb 24-bit" env LD_LIBRARY_PATH="$lib" SDL_VIDEODRIVER=x11 tests/xvfb-run.sh 24 "$plugin_tests"
run "plug-in tests, Xvfb 16-bit" env LD_LIBRARY_PATH="$lib" SDL_VIDEODRIVER=x11 tests/xvfb-run.sh 16 "$plugin_tests"
run "plug-in tests, dummy driver (32-bit here)" env LD_LIBRARY_PATH="$lib" SDL_VIDEODRIVER=dummy "$plugin_tests"

# sdl12-compat cannot open an 8-bit window: start-up must fail at the window step, exactly so.
eight_bit() {
    out=$(env LD_LIBRARY_PATH="$lib" SDL_VIDEODRIVER=x11 tests/xvfb-run.sh 8 "$stress" --start-up-once) && code=0 || code=$?
    printf '%s\n' "$out"
    want='start-up wrote: "Vendrake Pairglass - vpgls '"$(sed -n 's/^project(vpgls VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)"': Failed to open plugin window.\n"'
    [ "$code" -eq 1 ] && printf '%s\n' "$out" | grep -qxF "$want" &&
        printf '%s\n' "$out" | grep -q "^disable requests: 1;"
}
run "Xvfb 8-bit: start-up fails with the window message, once" eight_bit

# Its own caches grow across start-ups (SDL 2 and its renderer), so memory is not bounded here.
run "stress test, Xvfb 24-bit" env LD_LIBRARY_PATH="$lib" SDL_VIDEODRIVER=x11 tests/xvfb-run.sh 24 "$stress" --logo img/vpgls_logo --seconds 5 --cycles 12 --skip-memory --seed "$(date +%s)"
tally_end
