#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The stress test's CI run, about a minute in all: the plug-in as built, under Xvfb at 24, 16
# and 8 bits per pixel and with the dummy driver, each with its own seed (printed; set
# VPGLS_STRESS_SEED to repeat a run). With --strict, the strict run instead (about nine
# minutes, under Xvfb at 24 bits per pixel), on demand.
# usage: scripts/stress.sh [--strict]
set -eu
cd "$(dirname "$0")/.."
build="build-val"
scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVPGLS_WERROR=ON -DVPGLS_BUILD_TESTS=ON \
    -DVPGLS_BUILD_BENCH=OFF
cmake --build "$build" -j"$(nproc)" --target vpgls vpgls-stress

# What the plug-in shows by its documentation: the logo picture (stress/CMakeLists.txt names the
# same).
stress="$build/stress/vpgls-stress --logo img/vpgls_logo"
seed=${VPGLS_STRESS_SEED:-$(date +%s)}
tally_name=stress
. scripts/tally.sh
# shellcheck disable=SC2086
if [ "${1:-}" = --strict ]; then
    run "strict, Xvfb 24-bit" env SDL_VIDEODRIVER=x11 tests/xvfb-run.sh 24 $stress --strict --seed "$seed"
    tally_end
    exit
fi
# shellcheck disable=SC2086
run "Xvfb 24-bit" env SDL_VIDEODRIVER=x11 tests/xvfb-run.sh 24 $stress --seconds 15 --seed "$seed"
# shellcheck disable=SC2086
run "Xvfb 16-bit" env SDL_VIDEODRIVER=x11 tests/xvfb-run.sh 16 $stress --seconds 6 --cycles 12 --seed $((seed + 1))
# shellcheck disable=SC2086
run "Xvfb 8-bit" env SDL_VIDEODRIVER=x11 tests/xvfb-run.sh 8 $stress --seconds 6 --cycles 12 --seed $((seed + 2))
# shellcheck disable=SC2086
run "dummy driver" env SDL_VIDEODRIVER=dummy $stress --seconds 6 --cycles 12 --seed $((seed + 3))
tally_end
