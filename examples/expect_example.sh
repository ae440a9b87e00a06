#!/usr/bin/env bash
# Runs PROGRAM, the example built one way or another, on a pipe of
# "32\n5\n13\n7\nleft over\n" and fails unless it asks twice for the day and
# twice for the month, then writes what the input said and the rest of it.
#
# usage: examples/expect_example.sh PROGRAM
set -euo pipefail

program=${1:?usage: expect_example.sh PROGRAM}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'Day: Day: Month: Month: Day 5 of month 7; the rest:\nleft over\n' >"$work/expected"
printf '32\n5\n13\n7\nleft over\n' | "$program" >"$work/out"
cmp "$work/expected" "$work/out"
