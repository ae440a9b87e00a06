#!/usr/bin/env bash
# Builds the example EXAMPLE (examples/EXAMPLE.cpp) against an installed
# parity with pkg-config, as a build without CMake would; the headers need
# C++20, which g++ 12 does not take by default, and pkg-config leaves the
# standard to the user:
#   PKG_CONFIG_PATH=PREFIX/lib/pkgconfig examples/pkg_config/build.sh EXAMPLE OUTPUT
set -euo pipefail

usage="usage: build.sh EXAMPLE OUTPUT"
example=${1:?$usage}
output=${2:?$usage}
read -r -a flags <<<"$(pkg-config --cflags --libs parity-reader)"
"${CXX:-c++}" -std=c++20 "$(dirname "$0")/../$example.cpp" -o "$output" "${flags[@]}"
