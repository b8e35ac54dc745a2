#!/bin/sh
# Installs the Debian packages the build, the tests and the stand-in player need, when missing.
set -eu
packages="cmake g++ make pkg-config git
  libsdl1.2-dev libsdl-image1.2-dev
  libsndfile1-dev libao-dev libpng-dev libsdl-gfx1.2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth valgrind binutils dpkg-dev file libsdl2-2.0-0"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
