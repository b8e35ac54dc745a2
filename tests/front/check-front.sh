#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Fails unless the front needs the C library alone (and a sanitizer build's runtime), so that a
# plug-in never enabled costs the player no other library, and unless the body defines exactly
# its entry.
# usage: check-front.sh FRONT BODY [address|thread]
set -eu
front=$1 body=$2 sanitizer=${3:-}
case $sanitizer in
'') runtime='' ;;
address) runtime='libasan.so libubsan.so' ;;
thread) runtime='libtsan.so' ;;
*) echo "unknown sanitizer $sanitizer" >&2; exit 2 ;;
esac
status=0
for lib in $(readelf -d "$front" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'); do
    case $lib in
    libc.so.6) continue ;;
    esac
    allowed=no
    for r in $runtime; do
        case $lib in "$r".*) allowed=yes ;; esac
    done
    if [ "$allowed" = no ]; then
        echo "the front $front needs $lib" >&2
        status=1
    fi
done
readelf -d "$front" | grep -q '(NEEDED).*\[libc\.so\.6\]' || { echo "the front needs no libc.so.6?" >&2; status=1; }
defined=$(nm -D --defined-only "$body" | awk '{ print $3 }')
if [ "$defined" != vpgls_body_attach ]; then
    echo "the body $body exports, instead of its entry alone:" >&2
    echo "$defined" >&2
    status=1
fi
[ "$status" -eq 0 ] && echo "the front needs: $(readelf -d "$front" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | tr '\n' ' ')"
exit "$status"
