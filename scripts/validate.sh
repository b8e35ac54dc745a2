#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The CI run of vpgls-validate, about a minute in all: the plug-in as built, under Xvfb at 24, 16
# and 8 bits per pixel and with the dummy driver, each with its own seed (printed; set
# VPGLS_VALIDATE_SEED to repeat a run). The strict run is in docs/reliability.md.
# usage: scripts/validate.sh
set -eu
cd "$(dirname "$0")/.."
build=build-val
scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVPGLS_WERROR=ON -DVPGLS_BUILD_TESTS=ON \
    -DVPGLS_BUILD_BENCH=OFF
cmake --build "$build" -j"$(nproc)" --target vpgls vpgls-validate

validate="$build/player/vpgls-validate"
seed=${VPGLS_VALIDATE_SEED:-$(date +%s)}
tally_name=validate
. scripts/tally.sh
run "Xvfb 24-bit" env SDL_VIDEODRIVER=x11 tests/xvfb-run.sh 24 "$validate" --seconds 15 --seed "$seed"
run "Xvfb 16-bit" env SDL_VIDEODRIVER=x11 tests/xvfb-run.sh 16 "$validate" --seconds 6 --cycles 12 --seed $((seed + 1))
run "Xvfb 8-bit" env SDL_VIDEODRIVER=x11 tests/xvfb-run.sh 8 "$validate" --seconds 6 --cycles 12 --seed $((seed + 2))
run "dummy driver" env SDL_VIDEODRIVER=dummy "$validate" --seconds 6 --cycles 12 --seed $((seed + 3))
tally_end
