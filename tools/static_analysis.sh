#!/usr/bin/env bash
# clang-tidy (.clang-tidy, with the clang analyzer) on the program and its
# library, the tests, the fuzzer, the benchmark's programs and the example,
# each in the build that compiles it, the files in parallel; fails at the
# first warning.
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
tidy build/bench bench/*.cpp
# The example builds outside the tree, against the installed headers.
clang-tidy --quiet examples/two_questions.cpp -- -std=c++20 -Iinclude
echo "static analysis: ok"
