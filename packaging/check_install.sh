#!/usr/bin/env bash
# Builds the Release program, installs it into a scratch prefix, and checks
# what is installed: the program answers, and its manual page is there.
#
# usage: packaging/check_install.sh
set -euo pipefail
cd "$(dirname "$0")/.."

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --preset release
cmake --build --preset release
cmake --install build/release --prefix "$prefix"
test -x "$prefix/bin/parity"
test -f "$prefix/share/man/man1/parity.1.gz"
test -f "$prefix/share/doc/parity/copyright"
tools/expect_dialogue.sh parity "$prefix/bin/parity"
echo "install: ok"
