#!/usr/bin/env bash
# Builds a Release parity and the two references beside it, measures them on
# large piped input, and prints one table of the figures with their targets.
#
#   bench/run.sh           10^5 and 10^6 rejected numbers, 1 GiB streams
#   bench/run.sh --small   10^3 and 10^4 numbers, 1 MiB streams (for CI: it
#                          only shows that the benchmark still runs)
#
# Instructions are counted by callgrind, so they repeat exactly on a busy
# machine; write calls by strace; peak resident memory by /usr/bin/time.
set -euo pipefail
cd "$(dirname "$0")/.."

small=0
[[ ${1:-} == --small ]] && small=1
if ((small)); then
    few=1000 many=10000 stream_bytes=$((1024 * 1024)) stream_name="1 MiB"
else
    few=100000 many=1000000 stream_bytes=$((1024 * 1024 * 1024)) stream_name="1 GiB"
fi

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
parity=build/bench/parity
c_idiom=build/bench/bench/c_idiom
floor=build/bench/bench/floor

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '7\n' >"$work/seven"
rejected() { # COUNT: that many lines of 150, then 7
    awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++) print 150; print 7 }'
}
rejected "$few" >"$work/few"
rejected "$many" >"$work/many"
stream() { # CHAR: stream_bytes of CHAR on one line, a line end and 2
    head -c "$stream_bytes" /dev/zero | tr '\0' "$1"
    printf '\n2\n'
}

instructions() { # PROGRAM INPUT
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" <"$2" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
write_calls() { # PROGRAM INPUT: write calls with standard output on a pipe
    strace -f -c -e trace=write,writev,pwrite64,pwritev -o "$work/strace" "$1" <"$2" | cat >/dev/null
    awk '$NF == "total" { print $4 }' "$work/strace"
}
peak_kib() { # PROGRAM, reading standard input
    /usr/bin/time -f '%M' -o "$work/time" "$1" >/dev/null
    cat "$work/time"
}

declare -A start per_number growth writes
for name in parity c_idiom floor; do
    program=${!name}
    echo "measuring $name ..." >&2
    start[$name]=$(instructions "$program" "$work/seven")
    few_count=$(instructions "$program" "$work/few")
    many_count=$(instructions "$program" "$work/many")
    per_number[$name]=$(awk -v a="$few_count" -v s="${start[$name]}" -v n="$few" \
        'BEGIN { printf "%.1f", (a - s) / n }')
    growth[$name]=$(awk -v a="$few_count" -v b="$many_count" -v s="${start[$name]}" \
        'BEGIN { printf "%.2f", (b - s) / (a - s) }')
    writes[$name]=$(write_calls "$program" "$work/many")
done
echo "measuring memory ..." >&2
memory_seven=$(peak_kib "$parity" <"$work/seven")
memory_digits=$(stream 7 | peak_kib "$parity")
memory_letters=$(stream q | peak_kib "$parity")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
vs_idiom=$(ratio "${per_number[parity]}" "${per_number[c_idiom]}")
vs_floor=$(ratio "${per_number[parity]}" "${per_number[floor]}")
startup_ratio=$(ratio "${start[parity]}" "${start[c_idiom]}")

missed=()
check() { # VARIABLE DESCRIPTION AWK_CONDITION: sets VARIABLE to met or MISSED
    if awk "BEGIN { exit !($3) }"; then
        printf -v "$1" met
    else
        printf -v "$1" MISSED
        missed+=("$2")
    fi
}
check t_idiom "instructions against the C idiom" "$vs_idiom <= 0.15"
check t_floor "instructions against the floor" "$vs_floor <= 3"
check t_writes "write calls" "${writes[parity]} <= ${writes[c_idiom]}"
check t_digits "memory on digits" "$memory_digits <= $memory_seven + 1024"
check t_letters "memory on letters" "$memory_letters <= $memory_seven + 1024"
check t_growth "growth" "${growth[parity]} >= 9 && ${growth[parity]} <= 11"

cat <<TABLE

| figure | parity | C idiom | floor | target |
| --- | ---: | ---: | ---: | --- |
| instructions per rejected number | ${per_number[parity]} | ${per_number[c_idiom]} | ${per_number[floor]} | |
| parity against C idiom / floor | | $vs_idiom | $vs_floor | ≤ 0.15: $t_idiom; ≤ 3: $t_floor |
| growth, $many against $few numbers | ${growth[parity]} | ${growth[c_idiom]} | ${growth[floor]} | 9 to 11: $t_growth |
| write calls, $many rejected numbers | ${writes[parity]} | ${writes[c_idiom]} | ${writes[floor]} | ≤ C idiom: $t_writes |
| start-up instructions, on "7" | ${start[parity]} | ${start[c_idiom]} | ${start[floor]} | (parity / C idiom: $startup_ratio) |
| peak resident memory on "7", KiB | $memory_seven | | | |
| peak resident memory, $stream_name of digits, KiB | $memory_digits | | | ≤ "7" + 1024: $t_digits |
| peak resident memory, $stream_name line of letters, KiB | $memory_letters | | | ≤ "7" + 1024: $t_letters |

TABLE
echo "machine: $(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -n 1)," \
    "$(uname -sr), $(c++ --version | head -n 1)"

if ((${#missed[@]} > 0)); then
    printf 'targets missed: %s\n' "${missed[@]}"
    # Small runs only show that the benchmark works; their figures set no mark.
    ((small)) || exit 1
else
    echo "targets: all met"
fi
