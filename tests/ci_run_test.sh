#!/usr/bin/env bash
# Checks .ci/run itself: a step whose check fails is red and stops the run,
# however deep in the step's script the check stands; a step that cannot run
# here says it was skipped, and the run stays green. Each case runs one named
# step of .ci/run with a stand-in for one of the tools it calls first in PATH.
#
# usage: tests/ci_run_test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# stand_in NAME STATUS: a program NAME that says it ran and exits with STATUS.
stand_in() {
    mkdir -p "$work/bin"
    printf '#!/bin/sh\necho "stand-in for %s"\nexit %d\n' "$1" "$2" >"$work/bin/$1"
    chmod +x "$work/bin/$1"
}

# expect CASE STATUS STEP PATTERN...: .ci/run STEP, with the stand-ins, exits
# with STATUS and prints lines matching every PATTERN.
expect() {
    local name=$1 expected=$2 step=$3
    shift 3
    local status=0
    PATH="$work/bin:$PATH" PARITY_CI_LOGS="$work/logs" bash .ci/run "$step" >"$work/out" 2>&1 ||
        status=$?
    local pattern missing=""
    for pattern in "$@"; do
        grep -q -E "$pattern" "$work/out" || missing="$missing '$pattern'"
    done
    if ((status != expected)) || [[ -n $missing ]]; then
        echo "$name: expected status $expected and lines matching$missing; got status $status:"
        cat "$work/out"
        failures=$((failures + 1))
    else
        echo "$name: ok"
    fi
    rm -rf "${work:?}/bin"
}

# A stand-in for cmake that fails as a GoogleTest assertion does, amid
# lines of passed tests.
failing_test() {
    mkdir -p "$work/bin"
    cat >"$work/bin/cmake" <<'SCRIPT'
#!/bin/sh
echo "[ RUN      ] suite.a_test"
echo "/src/tests/a_test.cpp:12: Failure"
echo "Expected equality of these values:"
echo "  answer"
echo "    Which is: 41"
echo "  42"
echo "[  FAILED  ] suite.a_test (0 ms)"
i=0
while [ $i -lt 200 ]; do echo "[       OK ] suite.passed_$i (0 ms)"; i=$((i + 1)); done
exit 8
SCRIPT
    chmod +x "$work/bin/cmake"
}

stand_in clang-tidy 1
expect "clang-tidy fails after the builds are configured" 1 tidy \
    '^FAILED: tidy: static analysis' '^stand-in for clang-tidy$'
stand_in cmp 1
expect "cmp fails after the install" 1 install '^FAILED: install: ' '^stand-in for cmp$'
stand_in clang-format 0
expect "a step that passes" 0 format '^format: .* \([0-9]+s\): ok$' '^all 1 steps passed$'
stand_in unshare 1
expect "no mount namespace to be had" 0 no-devices \
    '^no-devices: every test, with no pseudo-terminal and no /dev/full: skipped: .*mount namespace' \
    '^0 of 1 steps passed, 1 skipped$'
expect "a step no one has" 1 "no such step" '^no step is named: no such step'
failing_test
expect "a failed assertion is shown before the end of the output" 1 test \
    '^what failed:$' '^/src/tests/a_test.cpp:12: Failure$' '^    Which is: 41$'

# The ABI step, in a copy of the tree whose public struct has a field added:
# abidiff says the struct changed (its status 4), and the step is red.
tree=$work/tree
mkdir -p "$tree"
git ls-files -z --cached --others --exclude-standard | xargs -0 tar -cf - | tar -xf - -C "$tree"
sed -i 's|^    int error = 0;  // the failed read.*|&\n    int added = 0;|' \
    "$tree/include/parity/reader_core.hpp"
status=0
(cd "$tree" && PARITY_CI_LOGS="$work/abi_logs" bash .ci/run abi) >"$work/out" 2>&1 || status=$?
if ! grep -q 'int added' "$tree/include/parity/reader_core.hpp" || ((status != 1)) ||
    ! grep -q -E "^FAILED: abi: " "$work/out" || ! grep -q "abidiff status 4" "$work/out"; then
    echo "a changed struct: expected the abi step red with abidiff status 4; got status $status:"
    cat "$work/out"
    failures=$((failures + 1))
else
    echo "a changed struct turns the abi step red: ok"
fi

# Every line of --list is a short name, a blank and a description, and the
# name is one that `bash .ci/run NAME` takes.
bash .ci/run --list >"$work/list"
if grep -v -q -E '^[a-z0-9-]+ [^ ]' "$work/list" || (($(wc -l <"$work/list") < 20)); then
    echo "--list: expected a short name, a blank and a description a line; got:"
    cat "$work/list"
    failures=$((failures + 1))
else
    echo "--list: ok"
fi
first=$(head -n 1 "$work/list" | cut -d ' ' -f 1)
if [[ $(bash .ci/run --list "$first") != "$(head -n 1 "$work/list")" ]]; then
    echo "--list $first: expected only its own line"
    failures=$((failures + 1))
fi
((failures == 0))
echo "CI's steps: ok"
