#!/usr/bin/env bash
# Builds the example against an installed parity with pkg-config, as a
# build without CMake would; the headers need C++20, which g++ 12 does not
# take by default, and pkg-config leaves the standard to the user:
#   PKG_CONFIG_PATH=PREFIX/lib/pkgconfig examples/pkg_config/build.sh OUTPUT
set -euo pipefail

output=${1:?usage: build.sh OUTPUT}
read -r -a flags <<<"$(pkg-config --cflags --libs parity-reader)"
"${CXX:-c++}" -std=c++20 "$(dirname "$0")/../two_questions.cpp" -o "$output" "${flags[@]}"
