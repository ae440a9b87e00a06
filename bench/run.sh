#!/usr/bin/env bash
# Builds a Release parity with g++ and libstdc++ (the build that is installed
# and packaged) and with clang and libc++, and the two references beside
# them; measures them and prints one table of the figures with their targets.
#
#   bench/run.sh           10^5 and 10^6 rejected numbers, 10 MB lines, 1 GiB
#                          streams; fails if a target is missed
#   bench/run.sh --small   10^3 and 10^4 numbers, 1 MB lines, 1 MiB streams
#                          (for CI); fails only if a target on a count that
#                          repeats exactly (instructions, write calls) is
#                          missed
#
# Instructions are counted by callgrind, so they repeat exactly on a busy
# machine; write calls by strace; peak resident memory and page faults by
# /usr/bin/time; start-up wall time by bench/startup_time.cpp, which runs
# parity and the C idiom in turn. Every program measured starts with the same
# small environment: the dynamic linker's start-up work grows with its size.
set -euo pipefail
cd "$(dirname "$0")/.."
source tests/stream_input.sh

small=0
[[ ${1:-} == --small ]] && small=1
if ((small)); then
    few=1000 many=10000 line_bytes=1000000 stream_bytes=$((1024 * 1024)) stream_name="1 MiB"
else
    few=100000 many=1000000 line_bytes=10000000 stream_bytes=$((1024 * 1024 * 1024))
    stream_name="1 GiB"
fi

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
cmake --preset bench-libcxx >/dev/null
cmake --build --preset bench-libcxx --target parity parity_callers_prompt parity_stream_dialogue \
    parity_stream_dialogue_unsynced parity_stream_many_calls parity_stream_many_calls_unsynced >/dev/null
gcc=build/bench/parity
libcxx=build/bench-libcxx/parity
prompt_gcc=build/bench/bench/callers_prompt
prompt_libcxx=build/bench-libcxx/bench/callers_prompt
c_idiom=build/bench/bench/c_idiom
floor=build/bench/bench/floor
startup_time=build/bench/bench/startup_time
stream_dialogue=build/bench/bench/stream_dialogue
cin_loop=build/bench/bench/cin_loop
stream_dialogue_unsynced=build/bench/bench/stream_dialogue_unsynced
cin_loop_unsynced=build/bench/bench/cin_loop_unsynced
stream_many_calls=build/bench/bench/stream_many_calls
cin_many_loop=build/bench/bench/cin_many_loop
stream_many_calls_unsynced=build/bench/bench/stream_many_calls_unsynced
cin_many_loop_unsynced=build/bench/bench/cin_many_loop_unsynced
stream_dialogue_libcxx=build/bench-libcxx/bench/stream_dialogue
stream_dialogue_unsynced_libcxx=build/bench-libcxx/bench/stream_dialogue_unsynced
stream_many_calls_libcxx=build/bench-libcxx/bench/stream_many_calls
stream_many_calls_unsynced_libcxx=build/bench-libcxx/bench/stream_many_calls_unsynced
c_header_dialogue=build/bench/bench/c_header_dialogue
c_header_many_calls=build/bench/bench/c_header_many_calls
scanf_loop=build/bench/bench/scanf_loop

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '7\n' >"$work/seven"
rejected() { # COUNT: that many lines of 150, then 7
    awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++) print 150; print 7 }'
}
rejected "$few" >"$work/few"
rejected "$many" >"$work/many"
stream_input "$line_bytes" q >"$work/letters"
awk -v n="$few" 'BEGIN { for (i = 0; i < n; i++) print 42 }' >"$work/forty_twos"
stream_input "$line_bytes" 7 >"$work/digits"

# fixed COMMAND...: COMMAND in the same small environment, whoever runs this.
fixed() { env -i PATH=/usr/bin:/bin LC_ALL=C "$@"; }

instructions() { # PROGRAM INPUT
    fixed valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" <"$2" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
instructions_from_a_pipe() { # PROGRAM INPUT
    fixed valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" < <(cat "$2") 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
write_calls() { # PROGRAM INPUT: write calls with standard output on a pipe
    fixed strace -f -c -e trace=write,writev,pwrite64,pwritev -o "$work/strace" "$1" <"$2" | cat >/dev/null
    awk '$NF == "total" { print $4 }' "$work/strace"
}
peak_kib() { # PROGRAM, reading standard input
    fixed /usr/bin/time -f '%M' -o "$work/time" "$1" >/dev/null || true
    cat "$work/time"
}
page_faults() { # PROGRAM INPUT: the median of 11 runs' minor page faults
    for _ in 1 2 3 4 5 6 7 8 9 10 11; do
        fixed /usr/bin/time -f '%R' -o "$work/time" "$1" <"$2" >/dev/null || true
        cat "$work/time"
    done | sort -n | sed -n 6p
}
per() { awk -v a="$1" -v s="$2" -v n="$3" 'BEGIN { printf "%.2f", (a - s) / n }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

declare -A start faults per_number growth writes letters digits memory memory_digits memory_letters
declare -A with_prompt
for name in gcc libcxx c_idiom floor; do
    program=${!name}
    echo "measuring $name ..." >&2
    start[$name]=$(instructions "$program" "$work/seven")
    few_count=$(instructions "$program" "$work/few")
    many_count=$(instructions "$program" "$work/many")
    per_number[$name]=$(per "$few_count" "${start[$name]}" "$few")
    growth[$name]=$(ratio "$((many_count - start[$name]))" "$((few_count - start[$name]))")
    writes[$name]=$(write_calls "$program" "$work/many")
    memory[$name]=$(peak_kib "$program" <"$work/seven")
    faults[$name]=$(page_faults "$program" "$work/seven")
done
for name in gcc libcxx; do
    program=${!name}
    # The same dialogue with a 64-byte prompt of the caller's own.
    prompt_program=prompt_$name
    prompt_start=$(instructions "${!prompt_program}" "$work/seven")
    with_prompt[$name]=$(per "$(instructions "${!prompt_program}" "$work/few")" "$prompt_start" "$few")
    letters[$name]=$(per "$(instructions "$program" "$work/letters")" "${start[$name]}" "$line_bytes")
    digits[$name]=$(per "$(instructions "$program" "$work/digits")" "${start[$name]}" "$line_bytes")
    memory_digits[$name]=$(stream_input "$stream_bytes" 7 | peak_kib "$program")
    memory_letters[$name]=$(stream_input "$stream_bytes" q | peak_kib "$program")
done

# The dialogue on std::cin and std::cout, against the `std::cin >> x` loop
# it replaces, both from a pipe, with std::cin synced to C stdio and
# unsynced; and many calls in a row with no prompt, a number a call, against
# the `while (std::cin >> x)` loop. The loops and the targets are g++'s; with
# clang and libc++, where no buffer is a FILE, the figures are said alone.
declare -A on_streams
# per_input INPUT NAME...: each program's instructions per line of INPUT
# (10^5 lines, or 10^3 small), less its run on "7".
per_input() {
    local input=$1 name program
    shift
    for name in "$@"; do
        echo "measuring $name ..." >&2
        program=${!name}
        on_streams[$name]=$(per "$(instructions_from_a_pipe "$program" "$input")" \
            "$(instructions_from_a_pipe "$program" "$work/seven")" "$few")
    done
}
per_input "$work/few" stream_dialogue cin_loop stream_dialogue_unsynced cin_loop_unsynced \
    stream_dialogue_libcxx stream_dialogue_unsynced_libcxx
per_input "$work/forty_twos" stream_many_calls cin_many_loop stream_many_calls_unsynced \
    cin_many_loop_unsynced stream_many_calls_libcxx stream_many_calls_unsynced_libcxx
stream_writes=$(write_calls "$stream_dialogue" "$work/many")

# The dialogue through parity/reader.h on stdin and stdout, per rejected
# number and in write calls, against the printf and scanf loop; and many
# calls in a row with no prompt, a number a call, against the scanf() loop.
echo "measuring the C header ..." >&2
c_header=$(per "$(instructions_from_a_pipe "$c_header_dialogue" "$work/few")" \
    "$(instructions_from_a_pipe "$c_header_dialogue" "$work/seven")" "$few")
c_header_writes=$(write_calls "$c_header_dialogue" "$work/many")
declare -A per_call
for name in c_header_many_calls scanf_loop; do
    program=${!name}
    per_call[$name]=$(per "$(instructions_from_a_pipe "$program" "$work/forty_twos")" \
        "$(instructions_from_a_pipe "$program" "$work/seven")" "$few")
done

# Start-up wall time on "7": parity and the C idiom in turn, the median of
# each and of the ratios of the pairs. It swings on a loaded machine, so it
# sets no mark.
echo "measuring start-up time ..." >&2
read -r wall_gcc wall_idiom wall_ratio < <(fixed "$startup_time" "$((small ? 200 : 2000))" "$work/seven" "$gcc" "$c_idiom")

binding=()  # targets missed
always_missed=0
declare -A mark
# check TARGET DESCRIPTION CONDITION [always]: sets mark[TARGET] to met or
# MISSED. A target marked always binds small runs too: those on counts that
# repeat exactly, of instructions and of write calls.
check() {
    if awk "BEGIN { exit !($3) }"; then
        mark[$1]=met
    else
        mark[$1]=MISSED
        binding+=("$2")
        [[ ${4:-} == always ]] && always_missed=1
    fi
    return 0
}

startup_ratio=$(ratio "${start[gcc]}" "${start[c_idiom]}")
startup_libcxx=$(ratio "${start[libcxx]}" "${start[c_idiom]}")
faults_ratio=$(ratio "${faults[gcc]}" "${faults[c_idiom]}")
memory_ratio=$(ratio "${memory[gcc]}" "${memory[c_idiom]}")
over_floor_gcc=$(awk -v a="${per_number[gcc]}" -v f="${per_number[floor]}" 'BEGIN { printf "%+.2f", a - f }')
over_floor_libcxx=$(awk -v a="${per_number[libcxx]}" -v f="${per_number[floor]}" 'BEGIN { printf "%+.2f", a - f }')

check start "start-up instructions" "$startup_ratio <= 1.05" always
check start_libcxx "start-up instructions (libc++)" "$startup_libcxx <= 1.05" always
check faults "page faults on 7" "${faults[gcc]} <= ${faults[c_idiom]}"
check memory "memory on 7" "$memory_ratio <= 1.5"
check floor_gcc "instructions per number (g++)" "$over_floor_gcc <= 1" always
check floor_libcxx "instructions per number (libc++)" "$over_floor_libcxx <= 10" always
check prompt_gcc "a caller's prompt (g++)" "${with_prompt[gcc]} <= ${per_number[gcc]} + 1" always
check prompt_libcxx "a caller's prompt (libc++)" "${with_prompt[libcxx]} <= ${per_number[libcxx]} + 1" always
check letters "instructions per byte of letters" "${letters[gcc]} <= 2 && ${letters[libcxx]} <= 2" always
check digits "instructions per byte of digits" "${digits[gcc]} <= 1.5 && ${digits[libcxx]} <= 1.5" always
check growth "growth" "${growth[gcc]} >= 9 && ${growth[gcc]} <= 11" always
check mem_digits "memory on digits" "${memory_digits[gcc]} <= ${memory[gcc]} + 1024"
check mem_letters "memory on letters" "${memory_letters[gcc]} <= ${memory[gcc]} + 1024"
check streams "instructions per number on std::cin" \
    "${on_streams[stream_dialogue]} <= 1.5 * ${per_number[gcc]}" always
check stream_writes "write calls on std::cout" "${stream_writes} <= 1.2 * ${writes[c_idiom]}" always
check streams_unsynced "instructions per number on an unsynced std::cin" \
    "${on_streams[stream_dialogue_unsynced]} <= ${on_streams[cin_loop_unsynced]} / 4" always
check stream_calls "instructions per call on std::cin, many calls with no prompt" \
    "${on_streams[stream_many_calls]} <= ${on_streams[cin_many_loop]} / 4" always
check stream_calls_unsynced "the same, std::cin unsynced" \
    "${on_streams[stream_many_calls_unsynced]} <= ${on_streams[cin_many_loop_unsynced]} / 4" always
check writes_gcc "write calls (g++)" "${writes[gcc]} <= ${writes[c_idiom]}" always
check c_header "instructions per number through the C header" \
    "${c_header} <= 1.5 * ${per_number[gcc]}" always
check c_header_writes "write calls through the C header" \
    "${c_header_writes} <= 1.2 * ${writes[c_idiom]}" always
check many_calls "instructions per call, many calls with no prompt" \
    "${per_call[c_header_many_calls]} <= ${per_call[scanf_loop]} / 4" always
check writes_libcxx "write calls (libc++)" "${writes[libcxx]} <= ${writes[c_idiom]}" always

cat <<TABLE

| figure | parity, g++ | parity, clang + libc++ | C idiom | floor | target (g++ unless named) |
| --- | ---: | ---: | ---: | ---: | --- |
| start-up instructions, on "7" | ${start[gcc]} | ${start[libcxx]} | ${start[c_idiom]} | ${start[floor]} | ≤ 1.05 × C idiom: $startup_ratio, ${mark[start]}; libc++ $startup_libcxx, ${mark[start_libcxx]} |
| start-up page faults, on "7" | ${faults[gcc]} | ${faults[libcxx]} | ${faults[c_idiom]} | ${faults[floor]} | ≤ C idiom: $faults_ratio, ${mark[faults]} |
| start-up wall time on "7", µs, median of runs in turn | $wall_gcc | | $wall_idiom | | (median ratio $wall_ratio, no mark) |
| peak resident memory on "7", KiB | ${memory[gcc]} | ${memory[libcxx]} | ${memory[c_idiom]} | ${memory[floor]} | ≤ 1.5 × C idiom: $memory_ratio, ${mark[memory]} |
| instructions per rejected number | ${per_number[gcc]} | ${per_number[libcxx]} | ${per_number[c_idiom]} | ${per_number[floor]} | ≤ floor + 1: $over_floor_gcc, ${mark[floor_gcc]}; libc++ ≤ floor + 10: $over_floor_libcxx, ${mark[floor_libcxx]} |
| the same, with a 64-byte prompt of the caller's own | ${with_prompt[gcc]} | ${with_prompt[libcxx]} | | | ≤ the built-in prompt's + 1: ${mark[prompt_gcc]}; libc++ ${mark[prompt_libcxx]} |
| growth, $many against $few numbers | ${growth[gcc]} | ${growth[libcxx]} | ${growth[c_idiom]} | ${growth[floor]} | 9 to 11: ${mark[growth]} |
| write calls, $many rejected numbers | ${writes[gcc]} | ${writes[libcxx]} | ${writes[c_idiom]} | ${writes[floor]} | ≤ C idiom: ${mark[writes_gcc]}; libc++ ${mark[writes_libcxx]} |
| instructions per rejected number on \`std::cin\` and \`std::cout\`, from a pipe | ${on_streams[stream_dialogue]} | ${on_streams[stream_dialogue_libcxx]} | | | ≤ 1.5 × parity's (the \`std::cin >> x\` loop: ${on_streams[cin_loop]}): ${mark[streams]} |
| write calls on \`std::cout\`, $many rejected numbers | $stream_writes | | ${writes[c_idiom]} | | ≤ 1.2 × C idiom: ${mark[stream_writes]} |
| the same dialogue, \`std::cin\` unsynced from C stdio | ${on_streams[stream_dialogue_unsynced]} | ${on_streams[stream_dialogue_unsynced_libcxx]} | | | ≤ ¼ × the unsynced loop's ${on_streams[cin_loop_unsynced]}: ${mark[streams_unsynced]} |
| instructions per call on \`std::cin\`, $few calls in a row with no prompt, a number each | ${on_streams[stream_many_calls]} | ${on_streams[stream_many_calls_libcxx]} | | | ≤ ¼ × the \`while (std::cin >> x)\` loop's ${on_streams[cin_many_loop]}: ${mark[stream_calls]} |
| the same, \`std::cin\` unsynced | ${on_streams[stream_many_calls_unsynced]} | ${on_streams[stream_many_calls_unsynced_libcxx]} | | | ≤ ¼ × the unsynced loop's ${on_streams[cin_many_loop_unsynced]}: ${mark[stream_calls_unsynced]} |
| instructions per rejected number through \`parity/reader.h\`, stdin and stdout from a pipe | $c_header | | | | ≤ 1.5 × parity's: ${mark[c_header]} |
| write calls through \`parity/reader.h\`, $many rejected numbers | $c_header_writes | | ${writes[c_idiom]} | | ≤ 1.2 × C idiom: ${mark[c_header_writes]} |
| instructions per call, $few calls in a row with no prompt, a number each | ${per_call[c_header_many_calls]} | | | | ≤ ¼ × the \`scanf("%d")\` loop's ${per_call[scanf_loop]}: ${mark[many_calls]} |
| instructions per byte, a $line_bytes-byte line of letters | ${letters[gcc]} | ${letters[libcxx]} | | | ≤ 2, both: ${mark[letters]} |
| instructions per byte, a $line_bytes-byte run of digits | ${digits[gcc]} | ${digits[libcxx]} | | | ≤ 1.5, both: ${mark[digits]} |
| peak resident memory, $stream_name of digits, KiB | ${memory_digits[gcc]} | ${memory_digits[libcxx]} | | | ≤ "7" + 1024: ${mark[mem_digits]} |
| peak resident memory, $stream_name line of letters, KiB | ${memory_letters[gcc]} | ${memory_letters[libcxx]} | | | ≤ "7" + 1024: ${mark[mem_letters]} |

TABLE
echo "machine: $(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -n 1)," \
    "$(uname -sr), $(g++ --version | head -n 1), $(clang++ --version | head -n 1)"

if ((${#binding[@]} == 0)); then
    echo "targets: all met"
    exit 0
fi
printf 'target missed: %s\n' "${binding[@]}"
# A small run's figures set no mark, but for the counts that repeat exactly.
if ((small && !always_missed)); then
    exit 0
fi
exit 1
