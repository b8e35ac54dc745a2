#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Sets up a fresh machine, builds everything and runs the whole test suite. Every part is asked
# for by name (ON, not AUTO), so that configuring fails when one of them cannot be built, and
# warnings are errors.
# usage: scripts/test.sh [BUILD_DIR]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVPGLS_WERROR=ON \
    -DVPGLS_BUILD_TESTS=ON -DVPGLS_BUILD_BENCH=ON -DVPGLS_BUILD_PLAYER=ON
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
