#!/usr/bin/env bash
# Builds the example against an installed parity with pkg-config, as a
# build without CMake would:
#   PKG_CONFIG_PATH=PREFIX/lib/pkgconfig examples/pkg_config/build.sh OUTPUT
set -euo pipefail

output=${1:?usage: build.sh OUTPUT}
read -r -a flags <<<"$(pkg-config --cflags --libs parity-reader)"
"${CXX:-c++}" "$(dirname "$0")/../two_questions.cpp" -o "$output" "${flags[@]}"
