#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# scripts/spdx.sh on a small tree of every kind of file it meets: the licence line lands first
# in each file's own comment syntax (after a "#!" and a Python coding line), the XPM logo, a
# binary, a document and an untracked file are left alone, a second run changes nothing, and
# --check tells a tree that lacks a line from one that does not.
# usage: spdx_test.sh SOURCE_DIR
set -eu
src=$1
top=$(mktemp -d)
# shellcheck source=../scripts/on-exit.sh
. "$(dirname "$0")/../scripts/on-exit.sh"
on_exit 'rm -rf "$top"'
tree=$top/tree before=$top/before once=$top/once
mkdir "$tree"
failures=0
fail() { echo "spdx_test: FAIL: $*" >&2; failures=$((failures + 1)); }
id="SPDX-License-Identifier: GPL-2.0-or-later"

cd "$tree"
mkdir -p scripts src img cmake sub
cp "$src/scripts/spdx.sh" "$src/scripts/on-exit.sh" scripts/
printf '// What a.cpp owns.\nint a;\n' >src/a.cpp
printf '#pragma once\n' >src/a.h
printf 'int c;\n' >src/c.c
printf 'project(x)\n' >CMakeLists.txt
printf 'set(x 1)\n' >sub/CMakeLists.txt
printf 'set(y 1)\n' >cmake/y.cmake
printf '{ global: f; local: *; };\n' >cmake/x.map
printf '#!/bin/sh\necho hi\n' >scripts/run.sh
printf '#!/usr/bin/env bash\necho hi\n' >scripts/noext
printf '#!/usr/bin/env python3\n# -*- coding: utf-8 -*-\nprint(1)\n' >scripts/tool.py
printf '"""Doc."""\n' >lib.py
printf '/* XPM */\nstatic const char *logo[] = {"1 1 1 1", "a c #000000", "a"};\n' >img/logo
cp img/logo img/logo_xpm.h
printf '# Title\n' >README.md
printf '\000\001\002binary' >img/blob.bin
printf 'int untracked;\n' >src/untracked.cpp
git init -q . && git add . && git reset -q src/untracked.cpp
cp -r "$tree" "$before"

scripts/spdx.sh --check >/dev/null 2>&1 && fail "--check passed on a tree without licence lines"
scripts/spdx.sh >/dev/null || fail "spdx.sh failed"
# want FILE LINE TEXT: line LINE of FILE is TEXT.
want() { [ "$(sed -n "$2p" "$1")" = "$3" ] || fail "$1 line $2 is \"$(sed -n "$2p" "$1")\", want \"$3\""; }
want src/a.cpp 1 "// $id"
want src/a.cpp 2 "// What a.cpp owns."
want src/a.h 1 "// $id"
want src/c.c 1 "// $id"
want CMakeLists.txt 1 "# $id"
want sub/CMakeLists.txt 1 "# $id"
want cmake/y.cmake 1 "# $id"
want cmake/x.map 1 "/* $id */"
want scripts/run.sh 1 "#!/bin/sh"
want scripts/run.sh 2 "# $id"
want scripts/noext 2 "# $id"
want scripts/tool.py 2 "# -*- coding: utf-8 -*-"
want scripts/tool.py 3 "# $id"
want lib.py 1 "# $id"
want lib.py 2 '"""Doc."""'
want scripts/spdx.sh 2 "# $id"
for f in img/logo img/logo_xpm.h README.md img/blob.bin src/untracked.cpp; do
    cmp -s "$f" "$before/$f" || fail "$f was changed"
done
for f in src/a.cpp scripts/run.sh scripts/tool.py; do
    [ "$(grep -c 'SPDX' "$f")" -eq 1 ] || fail "$f has more than one licence line"
done
sh scripts/run.sh >/dev/null || fail "scripts/run.sh no longer runs"
cp -r "$tree" "$once"
scripts/spdx.sh >/dev/null || fail "the second run failed"
diff -r -x .git "$tree" "$once" >/dev/null || fail "the second run changed files"
scripts/spdx.sh --check >/dev/null || fail "--check failed after the run"
# A licence line in the wrong place is reported, not doubled.
printf '// What b.cpp owns.\n// %s\n' "$id" >src/b.cpp && git add src/b.cpp
scripts/spdx.sh --check >/dev/null 2>&1 && fail "--check passed on a misplaced licence line"
scripts/spdx.sh >/dev/null 2>&1 && fail "spdx.sh passed over a misplaced licence line"
[ "$(grep -c SPDX src/b.cpp)" -eq 1 ] || fail "a misplaced licence line was doubled"

[ "$failures" -eq 0 ] || exit 1
echo "spdx_test: every kind of file gets its licence line once, in its own syntax"
