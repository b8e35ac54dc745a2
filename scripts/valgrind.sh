#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs the plug-in tests (the built plug-in loaded as the player loads it: every start-up,
# shut-down and failure path) and a short stress test run under valgrind memcheck, with the
# dummy video driver and under Xvfb. Any memory error or leak fails the run.
# usage: scripts/valgrind.sh
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build="build-val"
scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVPGLS_WERROR=ON -DVPGLS_BUILD_TESTS=ON \
    -DVPGLS_BUILD_BENCH=OFF
cmake --build "$build" -j"$(nproc)" --target vpgls vpgls_smalllogo vpgls_plugin_tests vpgls-stress

# somalloc=nouserintercepts keeps the test executable's own operator new (the allocation fault
# injector) in place; it calls on to libstdc++'s, which valgrind replaces and tracks as usual.
vg="valgrind --tool=memcheck --error-exitcode=1 --leak-check=full
  --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible
  --soname-synonyms=somalloc=nouserintercepts --suppressions=$root/.ci/valgrind.supp
  --num-callers=40"
plugin_tests="$build/tests/vpgls_plugin_tests"
stress="$build/stress/vpgls-stress"
tally_name=valgrind
. scripts/tally.sh
# shellcheck disable=SC2086
run "plug-in tests, dummy driver" env SDL_VIDEODRIVER=dummy $vg "$plugin_tests"
# shellcheck disable=SC2086
run "plug-in tests, Xvfb 24-bit" env SDL_VIDEODRIVER=x11 tests/xvfb-run.sh 24 $vg "$plugin_tests"
# shellcheck disable=SC2086
run "stress test, dummy driver" env SDL_VIDEODRIVER=dummy $vg "$stress" --seconds 5 --cycles 6 --fault-rounds 1 --seed 1 --logo img/vpgls_logo
tally_end
