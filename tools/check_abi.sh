#!/usr/bin/env bash
# Compares the ABI of the shared reader library, built with debug
# information (preset abi), with the baseline abi/parity_reader.abi, by
# libabigail's abidiff: any change it reports fails, a changed struct (exit
# status 4) as much as an incompatible one (8). With --update, writes the
# baseline from the build instead, for a commit that adds to the ABI.
#
# usage: tools/check_abi.sh [--update]
set -euo pipefail
cd "$(dirname "$0")/.."

baseline=abi/parity_reader.abi
cmake --preset abi >/dev/null
cmake --build --preset abi --target parity_reader >/dev/null
library=build/abi/libparity-reader.so.2
# Paths and line numbers are not the ABI: a clone elsewhere, or a comment
# added, must not tell.
describe() {
    abidw --no-corpus-path --no-comp-dir-path --no-show-locs "$library" |
        sed "s|path='$PWD/|path='|"
}
if [[ ${1:-} == --update ]]; then
    describe >"$baseline"
    echo "abi: $baseline written from $library"
    exit 0
fi
status=0
abidiff "$baseline" "$library" || status=$?
if ((status != 0)); then
    echo "abi: $library differs from $baseline (abidiff status $status);" \
        "an addition refreshes the baseline (tools/check_abi.sh --update), any other change" \
        "is a new SONAME" >&2
    exit 1
fi
echo "abi: ok, $library as $baseline describes it"
