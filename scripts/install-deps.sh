#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the Debian packages the build, the tests, the benchmarks, the stand-in player and the
# package checks need, when missing. The README's dependency list names the same.
set -eu
# build: compiler, CMake, pkg-config; the plug-in: SDL 1.2, SDL_image 1.2; the player: libsndfile,
# libao, libpng, libpulse (--monitor); the benchmarks: SDL_gfx, Google Benchmark; the tests: GoogleTest, Xvfb, valgrind,
# SDL 2 (sdl12-compat runs), ss (iproute2: which process serves an X socket, for
# scripts/x11-leftovers.sh); bench/run.sh and img/make_logo.py: python3; the .deb: dpkg-dev
# (dpkg-shlibdeps), file, lintian, man-db (manual page checks); the real player's tests: GTK 2 and
# ALSA to build it, PulseAudio's null sink and ALSA's pulse plug-in to pace it (and paplay for
# vpgls-play --monitor's tests), xwd, XTEST, and a
# desktop to close, cover, iconify and type into its windows: openbox, wmctrl, xdotool;
# scripts/format-check.sh: clang-format (14 on Debian 12).
packages="cmake g++ make pkg-config git
  libsdl1.2-dev libsdl-image1.2-dev
  libsndfile1-dev libao-dev libpng-dev libpulse-dev libsdl-gfx1.2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth valgrind binutils libsdl2-2.0-0 iproute2
  python3
  dpkg-dev file lintian man-db
  libgtk2.0-dev libasound2-dev pulseaudio pulseaudio-utils libasound2-plugins x11-apps libxtst6
  openbox wmctrl xdotool
  clang-format"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# Another apt or dpkg on the machine (an upgrade, another CI run) holds the package manager's
# lock for a while: wait for it rather than fail.
# shellcheck source=dpkg-lock.sh
. "$(dirname "$0")/dpkg-lock.sh"
apt_get update -qq
DEBIAN_FRONTEND=noninteractive
export DEBIAN_FRONTEND
# shellcheck disable=SC2086
apt_get install -y -qq --no-install-recommends $missing
