#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds (if needed) and runs the benchmarks, then prints each case against its reference.
# usage: bench/run.sh [BUILD_DIR] [-- extra Google Benchmark flags]
# environment: REPS (repetitions, default 30), MIN_TIME (seconds per run, default 0.02),
#   CALLGRIND=1 also counts instructions per frame with valgrind, OUT (directory for the
#   JSON and callgrind files, default a fresh temporary one), VPGLS_PLUGIN (another libvpgls.so
#   for the hand-off and the stopped plug-in). The stopped plug-in runs in a real window under
#   a private Xvfb (tests/xvfb-run.sh) where Xvfb is installed, else on the dummy driver.
# The real player side by side, and the latency case: bench/xmms_cost.py BUILD_DIR.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
    build=$1
    shift
fi
[ "${1:-}" = "--" ] && shift
reps=${REPS:-30}
min_time=${MIN_TIME:-0.02}
out=${OUT:-$(mktemp -d "${TMPDIR:-/tmp}/vpgls-bench.XXXXXX")}
mkdir -p "$out"

if [ ! -x "$build/bench/vpgls_bench" ] || [ ! -x "$build/bench/vpgls_bench_handoff" ] ||
    [ ! -x "$build/bench/vpgls_bench_idle" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVPGLS_BUILD_BENCH=ON
fi
cmake --build "$build" --target vpgls_bench vpgls_bench_handoff vpgls_bench_idle -j"$(nproc)"

flags="--benchmark_repetitions=$reps --benchmark_min_time=$min_time
       --benchmark_enable_random_interleaving=true --benchmark_out_format=json"
echo "nproc: $(nproc); repetitions: $reps; min time: ${min_time}s; results in $out"
# shellcheck disable=SC2086
"$build/bench/vpgls_bench" $flags --benchmark_out="$out/frames.json" "$@" >"$out/frames.txt" 2>&1 ||
    { cat "$out/frames.txt"; exit 1; }
grep "pixels checked" "$out/frames.txt" || true
# shellcheck disable=SC2086
"$build/bench/vpgls_bench_handoff" $flags --benchmark_out="$out/handoff.json" "$@" \
    >"$out/handoff.txt" 2>&1 || { cat "$out/handoff.txt"; exit 1; }

# The plug-in while stopped: one window of a second per repetition.
if command -v Xvfb >/dev/null 2>&1; then
    idle="env SDL_VIDEODRIVER=x11 $root/tests/xvfb-run.sh 24"
else
    idle="env SDL_VIDEODRIVER=dummy"
fi
# shellcheck disable=SC2086
$idle "$build/bench/vpgls_bench_idle" --benchmark_repetitions="$reps" --benchmark_out_format=json \
    --benchmark_out="$out/idle.json" >"$out/idle.txt" 2>&1 || { cat "$out/idle.txt"; exit 1; }

if [ "${CALLGRIND:-0}" = 1 ]; then
    frames=20
    for bits in 8 16 24 32; do
        for case in plugin limit sdlgfx fill; do
            valgrind --tool=callgrind --toggle-collect='*ProfiledFrames*' \
                --callgrind-out-file="$out/cg.$case.$bits.$frames" \
                "$build/bench/vpgls_bench" --profile=$case --bits=$bits --frames=$frames \
                >/dev/null 2>&1
        done
    done
fi

# The JSON results and whatever callgrind counts there are, each path one argument.
set -- "$out"/*.json
for counts in "$out"/cg.*; do
    [ ! -e "$counts" ] || set -- "$@" "$counts"
done
python3 "$root/bench/ratios.py" "$@"
