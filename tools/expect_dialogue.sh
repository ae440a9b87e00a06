#!/usr/bin/env bash
# Runs PROGRAM, the program NAME built one way or another, on its input and
# fails unless it writes what it should and exits 0:
#   parity, on a pipe of "150\n7\n": two prompts, then "x is odd";
#   two_questions (an example), on a pipe of "32\n5\n13\n7\nleft over\n":
#     asks twice for the day and twice for the month, then writes what the
#     input said and the rest of it;
#   date_then_lines (an example), on a pipe and on a file of "150 7 8 rest"
#     and three more lines: greets, asks twice for the day and once for the
#     month, writes the date, the rest of the month's line, and "lines: 3".
# The checks of the examples, the install and the packages all use it.
#
# usage: tools/expect_dialogue.sh NAME PROGRAM
set -euo pipefail

usage="usage: expect_dialogue.sh parity|two_questions|date_then_lines PROGRAM"
name=${1:?$usage}
program=${2:?$usage}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case $name in
parity)
    printf '150\n7\n' >"$work/in"
    printf 'Provide a number x between 0 and 100: %.0s' 1 2 >"$work/expected"
    printf 'x is odd\n' >>"$work/expected"
    ;;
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
status=0
"$program" < <(cat "$work/in") >"$work/out" || status=$?
cmp "$work/expected" "$work/out"
if ((status != 0)); then
    echo "$program exited with $status" >&2
    exit 1
fi
