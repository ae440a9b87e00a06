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
# expect HOW EXAMPLE PROGRAM: PROGRAM, EXAMPLE built as HOW says, answers as
# the example should.
expect() {
    tools/expect_dialogue.sh "$2" "$3"
    echo "$1, $2: ok"
}

# build_and_install BUILD PREFIX [CMAKE ARGUMENTS...]
build_and_install() {
    local build=$1 prefix=$2
    shift 2
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPARITY_BUILD_TESTS=OFF "$@" >/dev/null
    cmake --build "$build" >/dev/null
    cmake --install "$build" --prefix "$prefix" >/dev/null
}

# README shows the examples as they stand here, in this order.
fence='```'
awk -v fence="$fence" -v dir="$work" '
    $0 == fence "cpp" { file = dir "/readme_" ++n ".cpp"; next }
    $0 == fence { file = ""; next }
    file != "" { print > file }' README.md
n=0
for example in date_then_lines two_questions ask_date_test; do
    n=$((n + 1))
    diff -u "examples/$example.cpp" "$work/readme_$n.cpp"
done
test ! -e "$work/readme_$((n + 1)).cpp"

build_and_install "$work/static" "$work/prefix"
test -f "$work/prefix/include/parity/reader_core.hpp"
test -f "$work/prefix/lib/libparity-reader.a"
cmake -S examples/find_package -B "$work/find_package" -G Ninja \
    -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/find_package" >/dev/null
for example in two_questions date_then_lines; do
    expect "find_package" "$example" "$work/find_package/$example"
    PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" examples/pkg_config/build.sh "$example" \
        "$work/pkg_config_$example"
    expect "pkg-config" "$example" "$work/pkg_config_$example"
done
"$work/find_package/ask_date_test" >"$work/ask_date_test.log" ||
    { cat "$work/ask_date_test.log"; exit 1; }
echo "README's test in memory: $(tail -n 1 "$work/ask_date_test.log")"
# The CMake package of a build tree, not installed.
cmake -S examples/find_package -B "$work/build_tree" -G Ninja -Dparity_DIR="$work/static" >/dev/null
cmake --build "$work/build_tree" >/dev/null
expect "find_package, build tree" date_then_lines "$work/build_tree/date_then_lines"
cmake -S examples/add_subdirectory -B "$work/add_subdirectory" -G Ninja >/dev/null
cmake --build "$work/add_subdirectory" >/dev/null
expect "add_subdirectory" two_questions "$work/add_subdirectory/two_questions"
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
# Beside the names, the version node's own.
if grep -v -x -e 'parity::.*' -e PARITY_READER_2 "$work/exports"; then
    echo "exported beside namespace parity (above)" >&2
    exit 1
fi
cmake -S examples/find_package -B "$work/find_package_shared" -G Ninja \
    -DCMAKE_PREFIX_PATH="$work/shared_prefix" >/dev/null
cmake --build "$work/find_package_shared" >/dev/null
for example in two_questions date_then_lines; do
    expect "find_package, shared" "$example" "$work/find_package_shared/$example"
done
tools/expect_dialogue.sh parity "$work/shared/parity"
echo "examples: ok, static and shared; $soname exports $(wc -l <"$work/exports") names, all in namespace parity"
