#!/usr/bin/env bash
# clang-tidy (.clang-tidy, with the clang analyzer) on the program and its
# library, the tests, the fuzzer, the benchmark's programs and the examples,
# each in the build that compiles it, the files in parallel (as many at once
# as CMAKE_BUILD_PARALLEL_LEVEL says, else the machine's processors); fails
# at the first warning, and prints nothing else but its last line.
#
# usage: tools/static_analysis.sh
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# quiet: clang-tidy's count of the warnings it was told to leave out of
# headers not ours, which is no finding, is dropped.
quiet() {
    grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' || true
}

# tidy BUILD FILE...: the files, as the build's compile commands compile them.
tidy() {
    local build=$1
    shift
    printf '%s\n' "$@" | xargs -P "$jobs" -n 1 clang-tidy --quiet -p "$build" 2>&1 | quiet
}

cmake --preset dev >/dev/null
cmake --preset fuzz >/dev/null
cmake --preset exhaustive >/dev/null
cmake --preset bench >/dev/null
tidy build/dev src/*.cpp tests/*.cpp tests/*.c
tidy build/fuzz fuzz/reader_fuzzer.cpp
tidy build/exhaustive fuzz/exhaustive_check.cpp
tidy build/bench bench/*.cpp
# The examples build outside the tree, against the installed headers.
printf '%s\n' examples/*.cpp |
    xargs -P "$jobs" -I {} clang-tidy --quiet {} -- -std=c++20 -Iinclude 2>&1 | quiet
clang-tidy --quiet examples/*.c -- -std=c99 -Iinclude 2>&1 | quiet
echo "static analysis: ok"
