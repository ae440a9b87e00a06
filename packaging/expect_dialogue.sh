#!/usr/bin/env bash
# Runs PROGRAM on "150\n7\n" and fails unless it writes exactly two prompts
# and "x is odd" and exits 0.
#
# usage: packaging/expect_dialogue.sh PROGRAM
set -euo pipefail

program=${1:?usage: expect_dialogue.sh PROGRAM}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'Provide a number x between 0 and 100: %.0s' 1 2 >"$work/expected"
printf 'x is odd\n' >>"$work/expected"
status=0
printf '150\n7\n' | "$program" >"$work/out" || status=$?
cmp "$work/expected" "$work/out"
if ((status != 0)); then
    echo "$program exited with $status" >&2
    exit 1
fi
