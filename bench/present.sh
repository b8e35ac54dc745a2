#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# What presenting costs on classic SDL 1.2 and on sdl12-compat (SDL 1.2 over SDL 2, what current
# distributions ship), each under a private Xvfb of depth 24: a plain SDL 1.2 program making the
# plug-in's presents and nothing else, and the stand-in player on its demo with the plug-in.
# Figures are the CPU time of the whole process, every thread included. sdl12-compat's runtime
# is extracted into a scratch directory, not installed (or name its directory in SDL12COMPAT_LIB).
# usage: bench/present.sh [BUILD_DIR] [SECONDS]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
seconds=${2:-10}
probe=$build/bench/vpgls_present_probe
play=$build/player/vpgls-play
if [ ! -x "$probe" ] || [ ! -x "$play" ]; then
    [ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
        -DVPGLS_BUILD_BENCH=ON -DVPGLS_BUILD_PLAYER=ON
    cmake --build "$build" --target vpgls_present_probe vpgls-play -j"$(nproc)"
fi

lib=${SDL12COMPAT_LIB:-}
if [ -z "$lib" ]; then
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT INT TERM
    get() { (cd "$scratch" && apt-get download -q libsdl1.2-compat libsdl1.2-compat-shim) >"$scratch/apt.log" 2>&1; }
    get || { apt-get update -qq && get; } || { cat "$scratch/apt.log" >&2; exit 1; }
    for deb in "$scratch"/*.deb; do
        dpkg -x "$deb" "$scratch/root"
    done
    lib=$scratch/root/usr/lib/x86_64-linux-gnu/sdl12-compat
fi

# The CPU time of the command run by this Python, which runs inside the Xvfb wrapper: the X
# server's own time is not counted.
measure='import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.2f s CPU (user %.2f, system %.2f)" % (r.ru_utime + r.ru_stime, r.ru_utime, r.ru_stime))'
xvfb=$root/tests/xvfb-run.sh

export SDL_VIDEODRIVER=x11
# run_probe LABEL [NAME=VALUE]...: the probe under Xvfb with that environment, each line of its
# output labelled. Its output is taken whole first, so that its failure ends the script rather
# than vanish into a pipe.
run_probe() {
    label=$1
    shift
    probe_out=$(env "$@" "$xvfb" 24 "$probe" "$seconds") || {
        printf '%s\n' "$probe_out" >&2
        echo "present.sh: the probe failed ($label)" >&2
        exit 1
    }
    printf '%s\n' "$probe_out" | awk -v label="$label" '{ print label ": " $0 }'
}
echo "== a plain SDL 1.2 program: lock, black fill, unlock, whole-window update, events, 10 ms"
run_probe "classic"
run_probe "sdl12-compat, its defaults (OpenGL)" LD_LIBRARY_PATH="$lib"
run_probe "sdl12-compat, software renderer" LD_LIBRARY_PATH="$lib" SDL_RENDER_DRIVER=software \
    SDL_FRAMEBUFFER_ACCELERATION=0

echo "== vpgls-play --no-audio --seconds $seconds on the demo"
run_play() { "$xvfb" 24 python3 -c "$measure" "$play" --no-audio --seconds "$seconds"; }
classic=$(run_play)
compat=$(LD_LIBRARY_PATH=$lib run_play)
opengl=$(LD_LIBRARY_PATH=$lib SDL_RENDER_DRIVER=opengl SDL_FRAMEBUFFER_ACCELERATION=1 run_play)
echo "classic SDL 1.2: $classic"
echo "sdl12-compat, as the plug-in asks (SDL 2's software renderer): $compat"
echo "sdl12-compat, OpenGL forced (SDL_RENDER_DRIVER=opengl SDL_FRAMEBUFFER_ACCELERATION=1): $opengl"
python3 - "$classic" "$compat" "$opengl" <<'EOF'
import sys
c, s, g = (float(a.split()[0]) for a in sys.argv[1:])
print("sdl12-compat against classic: %.2fx as the plug-in asks, %.2fx with OpenGL" % (s / c, g / c))
print("goal: the demo on sdl12-compat within 2x of classic SDL 1.2: %s (%.2fx)"
      % ("met" if s <= 2 * c else "NOT met", s / c))
EOF
