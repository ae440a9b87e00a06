#!/usr/bin/env bash
# Builds the examples as users of the library would, outside parity's build
# tree: against parity installed into a scratch prefix with CMake's
# find_package and with pkg-config, and with parity's sources taken in by
# add_subdirectory; runs each on a pipe and checks its bytes. Then the same
# with parity built as a shared library: its SONAME, that it exports only
# names in namespace parity, and the example and the program linked to it.
# README's example must be examples/two_questions.cpp, byte for byte.
#
# usage: examples/check.sh
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# expect NAME PROGRAM: PROGRAM answers as the example should.
expect() {
    examples/expect_example.sh "$2"
    echo "$1: ok"
}

# build_and_install BUILD PREFIX [CMAKE ARGUMENTS...]
build_and_install() {
    local build=$1 prefix=$2
    shift 2
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPARITY_BUILD_TESTS=OFF "$@" >/dev/null
    cmake --build "$build" >/dev/null
    cmake --install "$build" --prefix "$prefix" >/dev/null
}

# README shows the example as it stands here.
fence='```'
sed -n "/^${fence}cpp\$/,/^${fence}\$/p" README.md | sed '1d;$d' >"$work/readme_example.cpp"
diff -u examples/two_questions.cpp "$work/readme_example.cpp"

build_and_install "$work/static" "$work/prefix"
test -f "$work/prefix/include/parity/reader_core.hpp"
test -f "$work/prefix/lib/libparity-reader.a"
cmake -S examples/find_package -B "$work/find_package" -G Ninja \
    -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/find_package" >/dev/null
expect "find_package" "$work/find_package/two_questions"
PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" examples/pkg_config/build.sh "$work/pkg_config"
expect "pkg-config" "$work/pkg_config"
cmake -S examples/add_subdirectory -B "$work/add_subdirectory" -G Ninja >/dev/null
cmake --build "$work/add_subdirectory" >/dev/null
expect "add_subdirectory" "$work/add_subdirectory/two_questions"
if [[ -e "$work/add_subdirectory/parity/parity.1.gz" || -e "$work/add_subdirectory/parity/tests" ]]; then
    echo "add_subdirectory built parity's manual page or tests" >&2
    exit 1
fi

build_and_install "$work/shared" "$work/shared_prefix" -DBUILD_SHARED_LIBS=ON
library=$work/shared_prefix/lib/libparity-reader.so.2
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
if [[ $soname != libparity-reader.so.2 ]]; then
    echo "SONAME: '$soname'" >&2
    exit 1
fi
nm -D --defined-only "$library" | awk '{ print $3 }' | c++filt >"$work/exports"
if grep -v '^parity::' "$work/exports"; then
    echo "exported beside namespace parity (above)" >&2
    exit 1
fi
cmake -S examples/find_package -B "$work/find_package_shared" -G Ninja \
    -DCMAKE_PREFIX_PATH="$work/shared_prefix" >/dev/null
cmake --build "$work/find_package_shared" >/dev/null
expect "find_package, shared" "$work/find_package_shared/two_questions"
packaging/expect_dialogue.sh "$work/shared/parity"
echo "examples: ok, static and shared; $soname exports $(wc -l <"$work/exports") names, all in namespace parity"
