#!/usr/bin/env bash
# Builds the Debian packages of the commit checked out twice, as two builders
# would who share nothing but SOURCE_DATE_EPOCH: from clones at different
# paths, under umask 022 and 077, in time zones 26 hours apart, and with the
# second's clock a year ahead. Fails unless each .deb of the one is the same
# bit for bit as the other's (and then shows how they differ, with
# diffoscope if it is installed). Needs faketime.
#
# usage: packaging/check_reproducible.sh
set -euo pipefail
cd "$(dirname "$0")/.."

source packaging/git_checkout_or_skip.sh

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH

# build DIR UMASK TZ FAKETIME: clones the commit into DIR and packages it.
build() {
    (
        umask "$2"
        git clone -q --no-local . "$1"
        cd "$1"
        TZ=$3 faketime -f "$4" cmake --workflow --preset package >"$1.log" 2>&1 ||
            { tail -n 40 "$1.log" >&2; exit 1; }
    )
}

build "$scratch/first" 022 UTC "+0d"
build "$scratch/elsewhere/on/a/longer/path/second" 077 Pacific/Kiritimati "+365d"
status=0
for first in "$scratch"/first/build/package/deb/*.deb; do
    second=$scratch/elsewhere/on/a/longer/path/second/build/package/deb/$(basename "$first")
    if cmp "$first" "$second"; then
        echo "reproducible: $(basename "$first"), $(sha256sum <"$first" | cut -c1-16)…, both builds: ok"
        continue
    fi
    echo "the two builds of $(basename "$first") differ" >&2
    if command -v diffoscope >/dev/null; then
        diffoscope "$first" "$second" >&2 || true
    fi
    status=1
done
exit "$status"
