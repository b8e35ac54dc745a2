#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# CI step for the Debian package: builds the .deb with CPack, holds it to lintian (no error, no
# warning), installs it for real with dpkg -i, runs the installed vpgls-play headless and on a
# private Xvfb with the source and build trees out of reach, then removes and purges it and checks that nothing it installed is left.
# Needs root (dpkg -i); uses sudo otherwise.
# usage: scripts/package.sh [BUILD_DIR]      (default build; configured and built when needed)
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build}
scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVPGLS_WERROR=ON -DVPGLS_BUILD_PLAYER=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
build=$(cd "$build" && pwd)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
work=$(mktemp -d)
installed=no
cleanup() {
    [ "$installed" = no ] || dpkg_locked -P vpgls >/dev/null 2>&1 || true
    rm -rf "$work"
}
# shellcheck source=on-exit.sh
. scripts/on-exit.sh
on_exit cleanup
tally_name=package
# shellcheck source=tally.sh
. scripts/tally.sh
# dpkg_locked: dpkg waits for the package manager's lock while another apt or dpkg holds it.
# shellcheck source=dpkg-lock.sh
. scripts/dpkg-lock.sh
finish() {
    tally_end && exit 0
    exit 1
}

# The installed programs must not lean on the tree they were built in: they run in a mount
# namespace where the source and build trees are empty.
case "$build/" in "$root"/*) hide_build=none ;; *) hide_build=$build ;; esac
if $sudo unshare -m --propagation private true 2>/dev/null; then
    hidden() {
        $sudo unshare -m --propagation private sh -c '
            r=$1 b=$2; shift 2
            mount -t tmpfs -o size=1m vpgls-hidden "$r" || exit 125
            [ "$b" = none ] || mount -t tmpfs -o size=1m vpgls-hidden "$b" || exit 125
            cd / && exec "$@"' sh "$root" "$hide_build" env "$@"
    }
else
    echo "package: no mount namespace here; the installed programs run with the trees in place" >&2
    hidden() { env "$@"; }
fi

package_state() { dpkg-query -W -f='${db:Status-Status}' vpgls 2>/dev/null || echo not-installed; }
build_deb() {
    (cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; return 1; }
    set -- "$work"/out/*.deb
    [ -f "$1" ] || { echo "no .deb in $work/out" >&2; return 1; }
    deb=$1
    echo "$deb"
}
lintian_clean() {
    status=0
    lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || status=$?
    grep -v '^running with root privileges' "$work/lintian.log" || true
    return "$status"
}
install_deb() {
    if [ "$(package_state)" != not-installed ]; then
        # Left by an earlier run that was killed, or installed by hand: this run's must be alone.
        echo "vpgls is installed already ($(package_state)); purging it first"
        dpkg_locked -P vpgls || return 1
    fi
    # The listing first, on its own: a failure inside a pipe would leave an empty list of paths,
    # and every check of the paths below would pass without checking anything.
    dpkg-deb -c "$deb" >"$work/listing" || { echo "dpkg-deb -c $deb failed" >&2; return 1; }
    awk '{ print $6 }' "$work/listing" | sed 's|^\./|/|; s|/$||' | grep -v '^$' >"$work/paths" || true
    grep -q '/libvpgls\.so$' "$work/paths" || { echo "no plug-in among the package's paths" >&2; return 1; }
    grep -q '/libvpgls-body\.so\.0$' "$work/paths" || { echo "no plug-in body among the package's paths" >&2; return 1; }
    # Directories that exist before the package does are not the package's to remove.
    while read -r p; do [ -e "$p" ] && echo "$p"; done <"$work/paths" >"$work/existing" || true
    installed=yes
    dpkg_locked -i "$deb" || return 1
    while read -r p; do [ -e "$p" ] || { echo "dpkg -i did not install $p" >&2; return 1; }; done <"$work/paths"
    echo "installed $(grep -c . "$work/paths") paths"
}
installed_player() {
    hidden SDL_VIDEODRIVER=dummy /usr/bin/vpgls-play --no-audio --seconds 2 --verbose \
        --snapshot "$work/pictures" >"$work/play.out" 2>"$work/play.err" || {
        echo "exit status $?" >&2
        cat "$work/play.err" >&2
        return 1
    }
    cat "$work/play.err"
    grep -q "/usr/lib/xmms/Visualization/libvpgls.so" "$work/play.err" ||
        { echo "the installed player did not name the installed plug-in" >&2; return 1; }
    [ -s "$work/pictures/contact-sheet.png" ] || { echo "no pictures in $work/pictures" >&2; return 1; }
    echo "$(find "$work/pictures" -name 'vpgls-*.png' | wc -l) pictures"
}
installed_player_x11() {
    cp "$root/tests/xvfb-run.sh" "$work/xvfb-run.sh"
    status=0
    hidden SDL_VIDEODRIVER=x11 "$work/xvfb-run.sh" 24 /usr/bin/vpgls-play --no-audio --seconds 3 \
        >"$work/x11.out" 2>"$work/x11.err" || status=$?
    [ "$status" -eq 0 ] || { echo "exit status $status" >&2; cat "$work/x11.err" >&2; return 1; }
    [ ! -s "$work/x11.err" ] || { echo "it wrote to stderr:" >&2; cat "$work/x11.err" >&2; return 1; }
}
remove_deb() {
    dpkg_locked -r vpgls || return 1
    # What dpkg -r keeps (conffiles; the package has none today) goes with the purge.
    [ "$(package_state)" = not-installed ] || dpkg_locked -P vpgls || return 1
    installed=no
    if [ "$(package_state)" != not-installed ]; then
        echo "dpkg still lists vpgls after the purge: $(package_state)" >&2
        return 1
    fi
    left=$(while read -r p; do
        [ -e "$p" ] && ! grep -qxF "$p" "$work/existing" && echo "$p"
    done <"$work/paths" || true)
    [ -z "$left" ] || { echo "left behind: $left" >&2; return 1; }
    echo "removed and purged; nothing of the package is left"
}

run "cpack -G DEB" build_deb
[ -n "${deb:-}" ] || finish
run "lintian: no error, no warning" lintian_clean
run "dpkg -i" install_deb
if [ "$installed" = yes ]; then
    run "installed vpgls-play on the dummy driver" installed_player
    run "installed vpgls-play on Xvfb" installed_player_x11
    run "dpkg -r and dpkg -P" remove_deb
fi
finish
