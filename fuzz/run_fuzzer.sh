#!/usr/bin/env bash
# Builds the fuzzers (clang, with the sanitizers) and runs one from its
# checked-in corpus for the given number of seconds (60 by default): the
# reader's core (reader, fuzz/corpus) or its FILE and stream adapters
# (adapters, fuzz/adapter_corpus). New inputs go to a scratch folder; an
# input that fails is left in build/fuzz/findings and shown in hex, and the
# script fails.
#
# usage: fuzz/run_fuzzer.sh [SECONDS] [reader|adapters]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
case ${2:-reader} in
reader) fuzzer=build/fuzz/fuzz/reader_fuzzer corpus=fuzz/corpus ;;
adapters) fuzzer=build/fuzz/fuzz/file_adapter_fuzzer corpus=fuzz/adapter_corpus ;;
*)
    echo "usage: fuzz/run_fuzzer.sh [SECONDS] [reader|adapters]" >&2
    exit 2
    ;;
esac
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

findings=build/fuzz/findings
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
rm -rf "$findings"
mkdir -p "$findings"

status=0
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$scratch" "$corpus" 2>&1 |
    grep -v -E '^#[0-9]+\s+(NEW|REDUCE|pulse)' || status=$?
if [[ -n "$(ls -A "$findings")" ]]; then
    for input in "$findings"/*; do
        echo "fuzzer finding: $input"
        od -A d -t x1z -v "$input"
    done
    exit 1
fi
exit "$status"
