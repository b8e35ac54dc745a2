#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Sets up a fresh machine, builds everything and runs the whole test suite.
# usage: scripts/test.sh [BUILD_DIR]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
