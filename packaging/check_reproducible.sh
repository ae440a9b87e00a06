#!/usr/bin/env bash
# Builds the Debian package of the commit checked out twice, as two builders
# would who share nothing but SOURCE_DATE_EPOCH: from clones at different
# paths, under umask 022 and 077, in time zones 26 hours apart, and with the
# second's clock a year ahead. Fails unless the two .deb files are the same
# bit for bit (and then shows how they differ, with diffoscope if it is
# installed). Needs faketime.
#
# usage: packaging/check_reproducible.sh
set -euo pipefail
cd "$(dirname "$0")/.."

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
first=("$scratch"/first/build/package/deb/*.deb)
second=("$scratch"/elsewhere/on/a/longer/path/second/build/package/deb/*.deb)
if cmp "${first[0]}" "${second[0]}"; then
    echo "reproducible: $(basename "${first[0]}"), $(sha256sum <"${first[0]}" | cut -c1-16)…, both builds: ok"
    exit 0
fi
echo "the two builds differ" >&2
if command -v diffoscope >/dev/null; then
    diffoscope "${first[0]}" "${second[0]}" >&2 || true
fi
exit 1
