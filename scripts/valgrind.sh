#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs the host tests (the built plug-in loaded as the player loads it: every start-up, shut-down
# and failure path) and a short validator run under valgrind memcheck, with the dummy video
# driver and under Xvfb. Any memory error or leak fails the run.
# usage: scripts/valgrind.sh
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build=build-val
scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVPGLS_WERROR=ON -DVPGLS_BUILD_TESTS=ON \
    -DVPGLS_BUILD_BENCH=OFF
cmake --build "$build" -j"$(nproc)" --target vpgls vpgls_smalllogo vpgls_host vpgls-validate

# somalloc=nouserintercepts keeps the test executable's own operator new (the allocation fault
# injector) in place; it calls on to libstdc++'s, which valgrind replaces and tracks as usual.
vg="valgrind --tool=memcheck --error-exitcode=1 --leak-check=full
  --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible
  --soname-synonyms=somalloc=nouserintercepts --suppressions=$root/ci/valgrind.supp
  --num-callers=40"
host="$build/tests/vpgls_host"
validate="$build/player/vpgls-validate"
tally_name=valgrind
. scripts/tally.sh
# shellcheck disable=SC2086
run "host tests, dummy driver" env SDL_VIDEODRIVER=dummy $vg "$host"
# shellcheck disable=SC2086
run "host tests, Xvfb 24-bit" env SDL_VIDEODRIVER=x11 tests/xvfb-run.sh 24 $vg "$host"
# shellcheck disable=SC2086
run "validator, dummy driver" env SDL_VIDEODRIVER=dummy $vg "$validate" --seconds 5 --cycles 6 --fault-rounds 1 --seed 1
tally_end
