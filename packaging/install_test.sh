#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# A prefix the user names wins, for the plug-in as for the programs: "cmake --install BUILD
# --prefix DIR" puts everything under DIR. Then again on a scratch build configured with an
# xmms-config on the PATH: with no prefix named, the player's own prefix is the default; a
# prefix named at install time or at configure time still wins.
# usage: install_test.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1 build=$2
work=$(mktemp -d)
# shellcheck source=../scripts/on-exit.sh
. "$(dirname "$0")/../scripts/on-exit.sh"
on_exit 'rm -rf "$work"'
failures=0
fail() { echo "install_test: FAIL: $*" >&2; failures=$((failures + 1)); }
# expect DIR FILE...: every FILE exists under DIR, and nothing but FILEs (and directories) does.
expect() {
    dir=$1
    shift
    for f in "$@"; do
        [ -f "$dir/$f" ] || fail "$dir/$f is missing"
    done
    (cd "$dir" 2>/dev/null && find . -type f | sed 's|^\./||' | sort) >"$work/found" || : >"$work/found"
    printf '%s\n' "$@" | sort >"$work/wanted"
    extra=$(comm -23 "$work/found" "$work/wanted")
    [ -z "$extra" ] || fail "unexpected under $dir: $(echo $extra)"
}
ls_programs() {
    for p in vpgls-play; do
        [ -x "$1/player/$p" ] && printf 'bin/%s\nshare/man/man1/%s.1.gz\n' "$p" "$p"
    done
    printf 'share/doc/vpgls/changelog.gz\nshare/doc/vpgls/copyright\n'
}

# 1. The real build, installed under a prefix named at install time.
cmake --install "$build" --prefix "$work/p1" >"$work/log1" 2>&1 || { cat "$work/log1" >&2; fail "cmake --install --prefix failed"; }
# shellcheck disable=SC2046
expect "$work/p1" lib/xmms/Visualization/libvpgls.so lib/xmms/Visualization/libvpgls-body.so.0 $(ls_programs "$build")

# 2. A scratch build of the plug-in and the player with the player's xmms-config on the PATH.
xmms="$work/xmms"
mkdir -p "$work/bin"
cat >"$work/bin/xmms-config" <<CONFIG
#!/bin/sh
case "\$1" in
--prefix) echo "$xmms" ;;
--visualization-plugin-dir) echo "$xmms/lib/xmms/Visualization" ;;
*) exit 1 ;;
esac
CONFIG
chmod +x "$work/bin/xmms-config"
scratch="$work/build"
configure() {
    PATH="$work/bin:$PATH" cmake -S "$src" -B "$scratch" -DCMAKE_BUILD_TYPE=Release \
        -DVPGLS_BUILD_TESTS=OFF -DVPGLS_BUILD_BENCH=OFF -DVPGLS_WERROR=OFF "$@" >"$work/configure.log" 2>&1 \
        || { cat "$work/configure.log" >&2; echo "install_test: configure failed" >&2; exit 1; }
    cmake --build "$scratch" -j8 >"$work/build.log" 2>&1 \
        || { tail -n 30 "$work/build.log" >&2; echo "install_test: build failed" >&2; exit 1; }
}
configure
# shellcheck disable=SC2046
set -- lib/xmms/Visualization/libvpgls.so lib/xmms/Visualization/libvpgls-body.so.0 $(ls_programs "$scratch")
DESTDIR="$work/d2" cmake --install "$scratch" >/dev/null 2>&1 || fail "install without a prefix failed"
expect "$work/d2$xmms" "$@"
[ "$(cd "$work/d2" && find . -type f | grep -vc "^\.$xmms/")" -eq 0 ] || fail "files outside the player's prefix"
cmake --install "$scratch" --prefix "$work/p3" >/dev/null 2>&1 || fail "install --prefix failed"
expect "$work/p3" "$@"
[ ! -e "$xmms" ] || fail "install --prefix wrote into the player's prefix $xmms"

# 3. A prefix named at configure time wins over xmms-config too.
rm -rf "$scratch"
configure -DCMAKE_INSTALL_PREFIX="$work/p4"
cmake --install "$scratch" >/dev/null 2>&1 || fail "install into the configured prefix failed"
expect "$work/p4" "$@"
[ ! -e "$xmms" ] || fail "the configured prefix lost to xmms-config"

[ "$failures" -eq 0 ] || exit 1
echo "install_test: every file under the prefix named, with and without xmms-config"
