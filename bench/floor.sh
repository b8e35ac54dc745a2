#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The plug-in against the floor of its design in a real window (vpgls_bench_floor), at each depth
# under a private Xvfb, the X server and the program pinned to the same few cores.
# usage: bench/floor.sh [BUILD_DIR] [vpgls_bench_floor options: --rounds N --seconds S ...]
# environment: DEPTHS (default "24 16 8"), CPUS (taskset's list, default 10-12; empty: not
#   pinned), VPGLS_PLUGIN (another libvpgls.so), OUT (a directory for each depth's output).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
    build=$(cd "$1" && pwd)
    shift
fi
if [ ! -x "$build/bench/vpgls_bench_floor" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVPGLS_BUILD_BENCH=ON
fi
cmake --build "$build" --target vpgls_bench_floor -j8 >/dev/null
cpus=${CPUS-10-12}
pin=""
[ -z "$cpus" ] || pin="taskset -c $cpus"
out=${OUT:-$(mktemp -d "${TMPDIR:-/tmp}/vpgls-floor.XXXXXX")}
mkdir -p "$out"
echo "nproc $(nproc); cores ${cpus:-any}; plug-in ${VPGLS_PLUGIN:-$build/libvpgls.so}; output in $out"
status=0
for depth in ${DEPTHS:-24 16 8}; do
    echo "== Xvfb depth $depth"
    # shellcheck disable=SC2086
    SDL_VIDEODRIVER=x11 $pin "$root/tests/xvfb-run.sh" "$depth" \
        "$build/bench/vpgls_bench_floor" "$@" >"$out/depth$depth.txt" 2>&1 || status=1
    sed -n '/^pictures/p; /^$/,$p' "$out/depth$depth.txt"
done
exit $status
