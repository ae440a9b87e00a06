#!/usr/bin/env bash
# Runs PROGRAM, the example EXAMPLE built one way or another, and fails
# unless it answers as that example should:
#   two_questions, on a pipe of "32\n5\n13\n7\nleft over\n": asks twice for
#     the day and twice for the month, then writes what the input said and
#     the rest of it;
#   date_then_lines, on a pipe and on a file of "150 7 8 rest" and three more
#     lines: greets, asks twice for the day and once for the month, writes
#     the date, the rest of the month's line, and "lines: 3".
#
# usage: examples/expect_example.sh EXAMPLE PROGRAM
set -euo pipefail

usage="usage: expect_example.sh two_questions|date_then_lines PROGRAM"
example=${1:?$usage}
program=${2:?$usage}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case $example in
two_questions)
    printf '32\n5\n13\n7\nleft over\n' >"$work/in"
    printf 'Day: Day: Month: Month: Day 5 of month 7; the rest:\nleft over\n' >"$work/expected"
    ;;
date_then_lines)
    printf '150 7 8 rest\nA\nB\nC\n' >"$work/in"
    printf '%s\n' 'A date, then some lines.' 'Day: Day: Month: Day 7 of month 8' \
        'the rest of its line: " rest"' 'lines: 3' >"$work/expected"
    "$program" <"$work/in" >"$work/out_of_a_file"
    cmp "$work/expected" "$work/out_of_a_file"
    ;;
*)
    echo "$usage" >&2
    exit 2
    ;;
esac
# A pipe, which cannot take back what was read ahead.
"$program" < <(cat "$work/in") >"$work/out"
cmp "$work/expected" "$work/out"
