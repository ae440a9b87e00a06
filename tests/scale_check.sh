#!/usr/bin/env bash
# Streams a run of digits and a line of letters of the given size (a gigabyte
# by default) through parity, then checks the whole output, that peak memory
# stays what it is on "7", and that CPU time grows in step with the size
# (against a run on an eighth of it). Not a benchmark: it prints its figures,
# and fails only on a wrong output, growing memory or far more than linear time.
#
# usage: tests/scale_check.sh PARITY [MEBIBYTES]
set -euo pipefail
# measure, at the end of a pipeline, sets variables of this shell.
shopt -s lastpipe
# shellcheck source=tests/stream_input.sh
source "$(dirname "$0")/stream_input.sh"

parity=${1:?usage: scale_check.sh PARITY [MEBIBYTES]}
mebibytes=${2:-1024}
prompt='Provide a number x between 0 and 100: '
allowed_growth_kib=1024

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# measure NAME EXPECTED_OUTPUT: runs parity on standard input, checks its
# output byte for byte, and sets peak_kib and cpu_seconds.
measure() {
    /usr/bin/time -f '%M %U %S' -o "$work/time" "$parity" >"$work/out"
    if ! printf '%s' "$2" | cmp -s - "$work/out"; then
        echo "scale check: $1: wrong output:" >&2
        head -c 300 "$work/out" >&2
        exit 1
    fi
    read -r peak_kib user system <"$work/time"
    cpu_seconds=$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')
}

expected="${prompt}${prompt}x is even
"
printf '7\n' | measure "7" "${prompt}x is odd
"
baseline_kib=$peak_kib
echo "scale check: \"7\": peak ${baseline_kib} KiB"

failed=0
for kind in digits letters; do
    char=7
    [[ $kind == letters ]] && char=q
    bytes=$((mebibytes * 1024 * 1024))
    stream_input $((bytes / 8)) "$char" | measure "$kind/8" "$expected"
    small_seconds=$cpu_seconds
    stream_input "$bytes" "$char" | measure "$kind" "$expected"
    echo "scale check: ${mebibytes} MiB of ${kind}: peak ${peak_kib} KiB," \
        "${cpu_seconds} s CPU (an eighth of it: ${small_seconds} s)"
    if ((peak_kib > baseline_kib + allowed_growth_kib)); then
        echo "scale check: ${kind}: memory grew to ${peak_kib} KiB" >&2
        failed=1
    fi
    # Linear is 8 times; 24 leaves room for a noisy machine, not for n log n.
    if awk -v big="$cpu_seconds" -v small="$small_seconds" 'BEGIN { exit !(big > 24 * small + 0.5) }'; then
        echo "scale check: ${kind}: time grew faster than the input" >&2
        failed=1
    fi
done
exit "$failed"
