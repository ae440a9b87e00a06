#!/usr/bin/env bash
# Makes the source package from a clean clone of the commit checked out, at a
# path that holds a folder named build/ as a builder's may, and fails unless
# it holds exactly the files that git tracks, under parity-<version>/.
#
# usage: packaging/check_source_package.sh
set -euo pipefail
cd "$(dirname "$0")/.."

source packaging/git_checkout_or_skip.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clone=$work/build/parity
git clone -q --no-local . "$clone"
cd "$clone"
cmake --preset package >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build build/package --target package_source >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; exit 1; }
if grep -i -E 'warning|error' "$work/configure.log" "$work/build.log"; then
    echo "the source package's build warns" >&2
    exit 1
fi
tarballs=(build/package/parity-*.tar.xz)
tarball=${tarballs[0]}
top=$(basename "$tarball" .tar.xz)
tar -tJf "$tarball" | grep -v '/$' | sed "s|^$top/||" | sort >"$work/packaged"
git ls-files | sort >"$work/tracked"
if ! diff -u "$work/tracked" "$work/packaged"; then
    echo "$(basename "$tarball") holds other files than git tracks" >&2
    exit 1
fi
echo "source package: ok, $(basename "$tarball"), $(wc -l <"$work/tracked") files, as git tracks them"
