#!/usr/bin/env bash
# Builds the examples as users of the library would, outside parity's build
# tree: against parity installed into a scratch prefix with CMake's
# find_package and with pkg-config, and with parity's sources taken in by
# add_subdirectory; runs each on a pipe and checks its bytes. Then the same
# with parity built as a shared library: its SONAME, that it exports only
# names in namespace parity, and the example and the program linked to it.
# docs/library.md shows the examples as they stand here, byte for byte.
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

# same_as_cpp C_PROGRAM CPP_PROGRAM: the C example answers as the C++ one
# does, byte for byte and with its exit status, on a pipe and on a file, the
# empty input too.
same_as_cpp() {
    local input status_c status_cpp
    for input in '150\n7\n8\nrest\nmore\n' '' '7\n' 'abc\n40 3 x\n12\nA\n' '5 13\n1'; do
        # shellcheck disable=SC2059 # the inputs are printf formats
        printf "$input" >"$work/same_in"
        for how in pipe file; do
            status_c=0
            status_cpp=0
            if [[ $how == pipe ]]; then
                "$1" < <(cat "$work/same_in") >"$work/same_c" || status_c=$?
                "$2" < <(cat "$work/same_in") >"$work/same_cpp" || status_cpp=$?
            else
                "$1" <"$work/same_in" >"$work/same_c" || status_c=$?
                "$2" <"$work/same_in" >"$work/same_cpp" || status_cpp=$?
            fi
            if ! cmp -s "$work/same_c" "$work/same_cpp" || ((status_c != status_cpp)); then
                echo "on a $how of '$input': $1 (status $status_c) and $2 (status $status_cpp) differ:" >&2
                diff "$work/same_c" "$work/same_cpp" >&2 || true
                exit 1
            fi
        done
    done
}

# build_and_install BUILD PREFIX [CMAKE ARGUMENTS...]
build_and_install() {
    local build=$1 prefix=$2
    shift 2
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPARITY_BUILD_TESTS=OFF "$@" >/dev/null
    cmake --build "$build" >/dev/null
    cmake --install "$build" --prefix "$prefix" >/dev/null
}

# docs/library.md shows the examples as they stand here, in this order, and
# each CMake project it shows configures, builds and runs against the install.
fence='```'
awk -v fence="$fence" -v dir="$work" '
    $0 == fence "cpp" { file = dir "/readme_" ++n ".cpp"; next }
    $0 == fence "c" { file = dir "/readme_" ++n ".c"; next }
    $0 == fence "cmake" { file = dir "/readme_" ++n ".cmake"; next }
    $0 == fence { file = ""; next }
    file != "" { print > file }' docs/library.md
shown=()
for example in date_then_lines.cpp readme_2.cmake date_then_lines.c readme_4.cmake \
    two_questions.cpp ask_date_test.cpp; do
    shown+=("$example")
    n=${#shown[@]}
    if [[ $example == readme_* ]]; then
        test -f "$work/$example"
    else
        diff -u "examples/$example" "$work/readme_$n.${example##*.}"
    fi
done
test -z "$(find "$work" -name "readme_$((n + 1)).*")"
# The header takes every C standard from C99 on, and every C++ one.
printf '#include <parity/reader.h>\nint main(void) { int32_t n = 0; %s }\n' \
    'return parity_read_bounded_int(stdin, stdout, 0, 1, 0, &n) == PARITY_NUMBER ? 0 : 1;' \
    >"$work/header.c"
cp "$work/header.c" "$work/header.cpp"
for compiler in gcc clang; do
    for standard in c99 c11 c17; do
        "$compiler" -std=$standard -Wall -Wextra -Wpedantic -Werror -Iinclude -c "$work/header.c" \
            -o "$work/header.o"
    done
done
for compiler in g++ clang++; do
    for standard in c++98 c++11 c++14 c++17 c++20; do
        "$compiler" -std=$standard -Wall -Wextra -Wpedantic -Werror -Iinclude -c \
            "$work/header.cpp" -o "$work/header.o"
    done
done
echo "parity/reader.h: ok, C99 to C17 and C++98 to C++20, gcc and clang"

build_and_install "$work/static" "$work/prefix"
test -f "$work/prefix/include/parity/reader_core.hpp"
test -f "$work/prefix/include/parity/reader.h"
test -f "$work/prefix/lib/libparity-reader.a"
# README's two pkg-config lines, as they stand but for the prefix, from the
# source tree.
grep -E '^    (c\+\+|cc) -std=' README.md | sed "s|~/parity/|$work/prefix/|g" >"$work/readme_lines"
grep -c -F "PKG_CONFIG_PATH=$work/prefix/lib/pkgconfig pkg-config" "$work/readme_lines" | grep -q -x 2
test "$(wc -l <"$work/readme_lines")" -eq 2
mkdir "$work/readme_lines_run"
ln -s "$PWD/examples" "$work/readme_lines_run/examples"
(
    cd "$work/readme_lines_run"
    while read -r line; do
        bash -c "$line"
    done <"$work/readme_lines"
)
expect "README's pkg-config line, C++" date_then_lines "$work/readme_lines_run/date_then_lines"
expect "README's pkg-config line, C" date_then_lines "$work/readme_lines_run/date_then_lines_c"
# The page's CMake projects, each beside its program, as a user saves them.
for shown_project in "2 date_then_lines.cpp" "4 date_then_lines.c"; do
    read -r at source <<<"$shown_project"
    mkdir "$work/readme_project_$at"
    cp "$work/readme_$at.cmake" "$work/readme_project_$at/CMakeLists.txt"
    cp "examples/$source" "$work/readme_project_$at/"
    cmake -S "$work/readme_project_$at" -B "$work/readme_project_$at/build" -G Ninja \
        -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
    cmake --build "$work/readme_project_$at/build" >/dev/null
    expect "docs/library.md's CMake project, $source" date_then_lines \
        "$work/readme_project_$at/build/date_then_lines"
done
cmake -S examples/find_package -B "$work/find_package" -G Ninja \
    -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/find_package" >/dev/null
for example in two_questions date_then_lines; do
    expect "find_package" "$example" "$work/find_package/$example"
    PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" examples/pkg_config/build.sh "$example.cpp" \
        "$work/pkg_config_$example"
    expect "pkg-config" "$example" "$work/pkg_config_$example"
done
# The C example, by a project that enables C alone, and by pkg-config with
# the static library's flags: it links the C library alone.
cmake -S examples/find_package_c -B "$work/find_package_c" -G Ninja \
    -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/find_package_c" >/dev/null
PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" examples/pkg_config/build.sh date_then_lines.c \
    "$work/pkg_config_c_static" --static
for program in "$work/find_package_c/date_then_lines_c" "$work/pkg_config_c_static"; do
    if readelf -d "$program" | grep NEEDED | grep -v 'libc\.so'; then
        echo "$program, from C and the static library, loads more than the C library" >&2
        exit 1
    fi
    same_as_cpp "$program" "$work/find_package/date_then_lines"
done
echo "C, static: ok"
"$work/find_package/ask_date_test" >"$work/ask_date_test.log" ||
    { cat "$work/ask_date_test.log"; exit 1; }
echo "docs/library.md's test in memory: $(tail -n 1 "$work/ask_date_test.log")"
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
# Beside the names, the version nodes' own, and the C reader's one name.
if grep -v -x -e 'parity::.*' -e 'parity_read_bounded_int\(@@PARITY_READER_2\.1\)\?' -e PARITY_READER_2 \
    -e 'PARITY_READER_2\.1' "$work/exports"; then
    echo "exported beside namespace parity and parity/reader.h (above)" >&2
    exit 1
fi
cmake -S examples/find_package -B "$work/find_package_shared" -G Ninja \
    -DCMAKE_PREFIX_PATH="$work/shared_prefix" >/dev/null
cmake --build "$work/find_package_shared" >/dev/null
for example in two_questions date_then_lines; do
    expect "find_package, shared" "$example" "$work/find_package_shared/$example"
done
cmake -S examples/find_package_c -B "$work/find_package_c_shared" -G Ninja \
    -DCMAKE_PREFIX_PATH="$work/shared_prefix" >/dev/null
cmake --build "$work/find_package_c_shared" >/dev/null
PKG_CONFIG_PATH="$work/shared_prefix/lib/pkgconfig" examples/pkg_config/build.sh \
    date_then_lines.c "$work/pkg_config_c_shared"
for program in "$work/find_package_c_shared/date_then_lines_c" "$work/pkg_config_c_shared"; do
    readelf -d "$program" | grep -q 'NEEDED.*libparity-reader\.so\.2'
    LD_LIBRARY_PATH=$work/shared_prefix/lib same_as_cpp "$program" \
        "$work/find_package_shared/date_then_lines"
done
echo "C, shared: ok"
tools/expect_dialogue.sh parity "$work/shared/parity"

# Both libraries in one prefix, as the packages install them: the module
# parity-reader links the shared one, parity-reader-static the static one.
build_and_install "$work/both" "$work/both_prefix" -DPARITY_SHARED_LIBRARY_TOO=ON
export PKG_CONFIG_PATH=$work/both_prefix/lib/pkgconfig
examples/pkg_config/build.sh date_then_lines.c "$work/both_shared"
examples/pkg_config/build.sh date_then_lines.c "$work/both_static" --static
unset PKG_CONFIG_PATH
readelf -d "$work/both_shared" | grep -q 'NEEDED.*libparity-reader\.so\.2'
if readelf -d "$work/both_static" | grep NEEDED | grep -v 'libc\.so'; then
    echo "parity-reader-static, beside the shared library, links more than the C library" >&2
    exit 1
fi
same_as_cpp "$work/both_static" "$work/find_package/date_then_lines"
echo "C, both libraries installed: ok, parity-reader-static links the static one"
echo "examples: ok, static and shared; $soname exports $(wc -l <"$work/exports") names, all in namespace parity but the C reader's"
