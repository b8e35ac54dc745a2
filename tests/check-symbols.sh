#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Fails unless the plug-in's dynamic symbol table defines exactly its two entry points.
set -eu
defined=$(nm -D --defined-only "$1" | awk '{ print $3 }' | sort)
expected=$(printf '%s\n' get_vplugin_info vpgls_vtable)
if [ "$defined" != "$expected" ]; then
    echo "unexpected exported symbols in $1:" >&2
    echo "$defined" >&2
    exit 1
fi
echo "exports exactly: $(echo "$defined" | tr '\n' ' ')"
