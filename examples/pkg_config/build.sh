#!/usr/bin/env bash
# Builds an example (examples/EXAMPLE, a .cpp or a .c file) against an
# installed parity with pkg-config, as a build without CMake would; the C++
# headers need C++20, which g++ 12 does not take by default, and pkg-config
# leaves the standard to the user; the C one takes C99. With --static, the
# module parity-reader-static, which links the static library also where
# the shared one is installed beside it:
#   PKG_CONFIG_PATH=PREFIX/lib/pkgconfig examples/pkg_config/build.sh EXAMPLE OUTPUT [--static]
set -euo pipefail

usage="usage: build.sh EXAMPLE.cpp|EXAMPLE.c OUTPUT [--static]"
example=${1:?$usage}
output=${2:?$usage}
module=parity-reader
[[ ${3:-} == --static ]] && module=parity-reader-static
read -r -a flags <<<"$(pkg-config --cflags --libs "$module")"
source=$(dirname "$0")/../$example
case $example in
*.c) "${CC:-cc}" -std=c99 -Wall -Wextra -Wpedantic -Werror "$source" -o "$output" "${flags[@]}" ;;
*.cpp) "${CXX:-c++}" -std=c++20 "$source" -o "$output" "${flags[@]}" ;;
*)
    echo "$usage" >&2
    exit 2
    ;;
esac
