#!/usr/bin/env bash
# clang-tidy (.clang-tidy, with the clang analyzer) on the program, the
# tests, the fuzzer and the benchmark's programs, each in the build that
# compiles it, the files in parallel; fails at the first warning.
#
# usage: tools/static_analysis.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# tidy BUILD FILE...: the files, as the build's compile commands compile them.
tidy() {
    local build=$1
    shift
    printf '%s\n' "$@" | xargs -P "$(nproc)" -n 1 clang-tidy --quiet -p "$build"
}

cmake --preset dev >/dev/null
cmake --preset fuzz >/dev/null
cmake --preset bench >/dev/null
tidy build/dev src/*.cpp tests/*.cpp
tidy build/fuzz fuzz/*.cpp
tidy build/bench bench/floor.cpp bench/startup_time.cpp
echo "static analysis: ok"
