#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The mutation check: applies each one-line fault of a list (scripts/mutations.list) to src/ in a
# scratch copy of the tree, builds it, runs the plug-in's own tests (those that need neither
# ../shared nor the real player) and prints which faults the tests catch and which survive. The
# work tree is never changed. CI runs --check and the whole check (.ci/run); 10 to 60 s a fault
# on a 15-core machine.
#
#   scripts/mutate.sh [--list FILE] [--label REGEX] [--only NAME]... [--jobs N] [--budget S] [--keep]
#   scripts/mutate.sh --check [--list FILE]
#
#   --list FILE    the faults (default scripts/mutations.list; its head says how they are written)
#   --label REGEX  the CTest labels to run (default 'unit|plugin|stress')
#   --only NAME    only this fault (may be given more than once)
#   --jobs N       parallel build jobs and tests (default 8)
#   --budget S     start no fault that would not end, with the last check, within S seconds of
#                  the start (judged by the longest fault so far); the faults not run fail it
#   --keep         keep the scratch tree and build, and say where they are
#   --check        only check that every fault's text is found in src/ as the list says
#
# The unchanged tree is built and tested before the first fault and again after the last: a
# suite that fails on it makes every catch doubtful. A fault that only CTest time-outs caught
# (a hang, or a test that waits for what never comes) is shown as "timeout", apart from those a
# test failed on. Exit status 0 when every fault is caught; 1 when a fault survives, a fault's
# text is not found exactly as the list says, a faulty tree does not build, the unchanged tree
# fails its tests, or the budget ran out before every fault was run; 2 for a bad command line.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
list=$root/scripts/mutations.list
label='unit|plugin|stress'
jobs=8
budget=0
keep=false
check=false
only=()

usage() {
    sed -n '9,19p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

while [[ $# -gt 0 ]]; do
    case $1 in
    --list) [[ $# -ge 2 ]] || usage; list=$(realpath "$2"); shift 2 ;;
    --label) [[ $# -ge 2 ]] || usage; label=$2; shift 2 ;;
    --only) [[ $# -ge 2 ]] || usage; only+=("$2"); shift 2 ;;
    --jobs) [[ $# -ge 2 && $2 =~ ^[1-9][0-9]*$ ]] || usage; jobs=$2; shift 2 ;;
    --budget) [[ $# -ge 2 && $2 =~ ^[1-9][0-9]*$ ]] || usage; budget=$2; shift 2 ;;
    --keep) keep=true; shift ;;
    --check) check=true; shift ;;
    *) usage ;;
    esac
done
[[ -f $list ]] || { echo "mutate.sh: no list $list" >&2; exit 2; }

# The faults, one record of fields each: name, file, after (may be empty), find, into, what.
names=() files=() afters=() finds=() intos=() whats=()

fail_list() {
    echo "mutate.sh: $list:$1: $2" >&2
    exit 1
}

# Reads the list: records of "key: value" lines, apart by blank lines; '#' lines are comments.
# A value is everything after "key: ", taken as it is.
read_list() {
    local line n=0 key value start=0
    local -A rec=()
    flush() {
        [[ ${#rec[@]} -eq 0 ]] && return 0
        local k
        for k in name file find into what; do
            [[ -n ${rec[$k]+set} ]] || fail_list "$start" "the fault has no '$k:' line"
        done
        names+=("${rec[name]}") files+=("${rec[file]}") afters+=("${rec[after]-}")
        finds+=("${rec[find]}") intos+=("${rec[into]}") whats+=("${rec[what]}")
        rec=()
    }
    while IFS= read -r line || [[ -n $line ]]; do
        n=$((n + 1))
        [[ $line == \#* ]] && continue
        if [[ -z ${line//[[:space:]]/} ]]; then
            flush
            continue
        fi
        [[ $line =~ ^(name|file|after|find|into|what):\ (.*)$ ]] ||
            fail_list "$n" "not a 'key: value' line: $line"
        key=${BASH_REMATCH[1]} value=${BASH_REMATCH[2]}
        [[ ${#rec[@]} -eq 0 ]] && start=$n
        [[ -z ${rec[$key]+set} ]] || fail_list "$n" "'$key:' given twice in one fault"
        rec[$key]=$value
    done <"$list"
    flush
}

# The number of the one line of file that the fault changes, or a message on stderr and 1.
# Without an anchor: the one line holding find, which holds it once. With one ("after"): the
# anchor is exactly one whole line (blanks before it aside), and find is on exactly one of the
# five lines after it.
locate() {
    local file=$1 after=$2 find=$3 first=1 last count lines anchor
    if [[ -n $after ]]; then
        lines=$(A=$after awk '{ t = $0; sub(/^[ \t]+/, "", t) } t == ENVIRON["A"] { print NR }' "$file")
        count=$(printf '%s' "$lines" | grep -c . || true)
        if [[ $count -ne 1 ]]; then
            echo "anchor found on $count lines, not one: $after" >&2
            return 1
        fi
        anchor=$lines first=$((lines + 1)) last=$((lines + 5))
    fi
    lines=$(F=$find awk -v f="$first" -v l="${last:-0}" \
        'NR >= f && (l == 0 || NR <= l) && index($0, ENVIRON["F"]) { print NR }' "$file")
    count=$(printf '%s' "$lines" | grep -c . || true)
    if [[ $count -ne 1 ]]; then
        echo "found on $count lines${anchor:+ after line $anchor}, not one: $find" >&2
        return 1
    fi
    local text
    text=$(sed -n "${lines}p" "$file")
    local rest=${text#*"$find"}
    if [[ $rest == *"$find"* ]]; then
        echo "found twice on line $lines: $find" >&2
        return 1
    fi
    echo "$lines"
}

# Writes file with the fault's text replaced on line n.
apply() {
    local file=$1 n=$2 find=$3 into=$4 text tmp
    text=$(sed -n "${n}p" "$file")
    text=${text/"$find"/"$into"}
    tmp=$(mktemp "$file.XXXXXX")
    { head -n "$((n - 1))" "$file"; printf '%s\n' "$text"; tail -n "+$((n + 1))" "$file"; } >"$tmp"
    mv "$tmp" "$file"
}

read_list
[[ ${#names[@]} -gt 0 ]] || fail_list 0 "no faults"
declare -A seen=()
for name in "${names[@]}"; do
    [[ -z ${seen[$name]+set} ]] || fail_list 0 "two faults named $name"
    seen[$name]=1
done
for name in "${only[@]}"; do
    [[ -n ${seen[$name]+set} ]] || { echo "mutate.sh: no fault named $name" >&2; exit 2; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vpgls-mutate.XXXXXX")
if $keep; then
    trap 'echo "scratch tree and build kept in $scratch"' EXIT
else
    trap 'rm -rf "$scratch"' EXIT
fi
tree=$scratch/tree build=$scratch/build
mkdir -p "$tree"

# The tree as it is now, tracked files and new ones alike, without what git ignores (builds).
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [[ -e $f ]] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -C "$tree" -xf -

# Every fault is checked against the unchanged tree before anything is built.
bad=0
lines=()
for i in "${!names[@]}"; do
    f=$tree/${files[$i]}
    if [[ ${files[$i]} != src/* || ! -f $f ]]; then
        echo "mutate.sh: fault ${names[$i]}: no file ${files[$i]} under src/" >&2
        bad=1
        lines+=(0)
        continue
    fi
    if n=$(locate "$f" "${afters[$i]}" "${finds[$i]}" 2>"$scratch/locate.err"); then
        lines+=("$n")
    else
        echo "mutate.sh: fault ${names[$i]} (${files[$i]}): $(cat "$scratch/locate.err")" >&2
        bad=1
        lines+=(0)
    fi
done
[[ $bad -eq 0 ]] || { echo "mutate.sh: the list does not match src/ any more" >&2; exit 1; }
if $check; then
    echo "${#names[@]} faults, each found in src/ as the list says"
    exit 0
fi

echo "scratch copy: $tree"
echo "configuring and building the unchanged tree ..."
# No -Werror: a fault may leave a variable unused, and must still build. No real player: the
# tests that need ../shared are not the plug-in's own.
cmake -S "$tree" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVPGLS_BUILD_TESTS=ON \
    -DVPGLS_BUILD_BENCH=OFF -DVPGLS_BUILD_PLAYER=OFF -DVPGLS_WERROR=OFF \
    -DVPGLS_XMMS_TARBALL="$scratch/no-player.tar.xz" >"$scratch/configure.log" 2>&1 ||
    { cat "$scratch/configure.log" >&2; echo "mutate.sh: configuring failed" >&2; exit 1; }

build_tree() {
    cmake --build "$build" -j"$jobs" >"$scratch/build.log" 2>&1
}

# Runs the tests; prints the CTest entries that failed (a time-out marked so) and, in brackets,
# the GoogleTest cases that failed in them. Status 0 when all passed, 2 when only time-outs
# failed entries, 1 otherwise.
run_tests() {
    local status=0 failed entries cases
    (cd "$tree" && ctest --test-dir "$build" -j"$jobs" -L "$label" --output-on-failure \
        >"$scratch/ctest.log" 2>&1) || status=1
    # "  12 - plugin_x24 (Failed)", "(Timeout)", "(SEGFAULT)", ...
    failed=$(sed -n '/The following tests FAILED:/,$p' "$scratch/ctest.log" |
        sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) (\(.*\))$/\1 \2/p')
    if [[ $status -ne 0 && -n $failed ]] && ! printf '%s\n' "$failed" | grep -qv ' Timeout$'; then
        status=2
    fi
    entries=$(printf '%s\n' "$failed" | sed -n 's/^\([^ ]*\) Timeout$/\1(timeout)/p; t; s/^\([^ ]*\) .*/\1/p')
    # The unit tests are one entry per case: the first few name them well enough.
    local n_entries
    n_entries=$(printf '%s\n' "$entries" | grep -c . || true)
    entries=$(printf '%s\n' "$entries" | head -7 | tr '\n' ' ')
    [[ $n_entries -le 7 ]] || entries+="and $((n_entries - 7)) more "
    cases=$(sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_/.]*\).*/\1/p' "$scratch/ctest.log" |
        grep -v '^[0-9]' | sort -u || true)
    printf '%s' "${entries% }"
    if [[ -n $cases ]]; then
        local n
        n=$(printf '%s\n' "$cases" | wc -l)
        printf ' [%s' "$(printf '%s\n' "$cases" | head -3 | tr '\n' ' ' | sed 's/ $//')"
        [[ $n -le 3 ]] || printf ' and %s more' "$((n - 3))"
        printf ']'
    fi
    return $status
}

# The unchanged tree builds and passes its tests; when says before or after the faults.
check_unchanged() {
    local when=$1 failed
    build_tree || {
        tail -30 "$scratch/build.log" >&2
        echo "mutate.sh: the unchanged tree does not build ($when the faults)" >&2
        exit 1
    }
    if ! failed=$(run_tests); then
        echo "mutate.sh: the unchanged tree fails its tests ($when the faults): $failed" >&2
        exit 1
    fi
    echo "the unchanged tree passes -L '$label' ($when the faults)"
}

check_start=$SECONDS
check_unchanged before
check_time=$((SECONDS - check_start))
echo

caught=0 timeouts=0 survived=0 broken=0 total=0 longest=0
survivors=() timed_out=() not_run=()
for i in "${!names[@]}"; do
    if [[ ${#only[@]} -gt 0 ]]; then
        wanted=false
        for name in "${only[@]}"; do [[ $name == "${names[$i]}" ]] && wanted=true; done
        $wanted || continue
    fi
    if [[ $budget -gt 0 && $((SECONDS + longest + check_time)) -gt $budget ]]; then
        not_run+=("${names[$i]}")
        continue
    fi
    total=$((total + 1))
    f=$tree/${files[$i]}
    cp -p "$f" "$scratch/original"
    apply "$f" "${lines[$i]}" "${finds[$i]}" "${intos[$i]}"
    start=$SECONDS
    status=0
    if ! build_tree; then
        printf '%-9s %-28s %s:%s does not build\n' "BROKEN" "${names[$i]}" "${files[$i]}" "${lines[$i]}"
        broken=$((broken + 1))
    elif failed=$(run_tests); then
        printf '%-9s %-28s %s (%s:%s)\n' "SURVIVED" "${names[$i]}" "${whats[$i]}" "${files[$i]}" "${lines[$i]}"
        survived=$((survived + 1))
        survivors+=("${names[$i]}")
    else
        status=$?
        tag=caught
        if [[ $status -eq 2 ]]; then
            tag=timeout
            timeouts=$((timeouts + 1))
            timed_out+=("${names[$i]}")
        fi
        printf '%-9s %-28s %ss, failed: %s\n' "$tag" "${names[$i]}" "$((SECONDS - start))" "$failed"
        caught=$((caught + 1))
    fi
    [[ $((SECONDS - start)) -le $longest ]] || longest=$((SECONDS - start))
    # Back as it was, with a new time stamp, so that the next build compiles it again.
    cp "$scratch/original" "$f"
    touch "$f"
done

echo
check_unchanged after
echo
echo "$total faults: $caught caught ($timeouts of them only by a time-out), $survived survived, $broken did not build"
[[ $timeouts -eq 0 ]] || echo "caught only by a time-out: ${timed_out[*]}"
[[ $survived -eq 0 ]] || echo "survived: ${survivors[*]}"
[[ ${#not_run[@]} -eq 0 ]] || echo "not run, out of the ${budget}s budget: ${not_run[*]}"
[[ $survived -eq 0 && $broken -eq 0 && ${#not_run[@]} -eq 0 ]]
