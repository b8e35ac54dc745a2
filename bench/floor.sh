#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The plug-in against the floor of its design in a real window (vpgls_bench_floor), at each depth
# under a private Xvfb, the X server and the program pinned to the same few cores.
# usage: bench/floor.sh [BUILD_DIR] [vpgls_bench_floor options: --rounds N --seconds S ...]
# environment: DEPTHS (default "24 16 8"), CPUS (taskset's list, default 10-12; empty: not
#   pinned), VPGLS_PLUGIN (another libvpgls.so), OUT (a directory for each depth's output),
#   AWAKE (default 1: each of those cores runs a spinner at the idle scheduling class meanwhile,
#   which gives way to any other thread at once; 0: none).
# Between frames every thread sleeps, and a guest's idle processor that halts takes a time to
# wake that varies from one second to the next with the host's load: the spinners keep the cores
# from halting, which takes most of that spread out of the figures; both sides wake as often.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/on-exit.sh"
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
spinners=""
on_exit '[ -z "$spinners" ] || kill $spinners 2>/dev/null || true'
awake=none
if [ "${AWAKE:-1}" != 0 ] && [ -n "$cpus" ]; then
    for item in $(echo "$cpus" | tr ',' ' '); do
        first=${item%-*}
        last=${item#*-}
        cpu=$first
        while [ "$cpu" -le "$last" ]; do
            taskset -c "$cpu" chrt -i 0 sh -c 'while :; do :; done' &
            spinners="$spinners $!"
            cpu=$((cpu + 1))
        done
    done
    awake="a spinner at the idle class on each"
fi
echo "nproc $(nproc); cores ${cpus:-any} ($awake); plug-in ${VPGLS_PLUGIN:-$build/libvpgls.so}; output in $out"
status=0
for depth in ${DEPTHS:-24 16 8}; do
    echo "== Xvfb depth $depth"
    # shellcheck disable=SC2086
    SDL_VIDEODRIVER=x11 $pin "$root/tests/xvfb-run.sh" "$depth" \
        "$build/bench/vpgls_bench_floor" "$@" >"$out/depth$depth.txt" 2>&1 || status=1
    sed -n '/^pictures/p; /^$/,$p' "$out/depth$depth.txt"
done
exit $status
