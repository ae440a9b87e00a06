#!/usr/bin/env bash
# Builds the Debian packages and checks them by their contents, as a
# distribution would: lintian on all three; each one's files; for parity,
# the hardening of the program, the program and its manual page run from the
# unpacked package; for libparity-reader2, the shared library's SONAME and
# the version node of its symbols; for libparity-reader-dev, the example
# built against the unpacked files with CMake and with pkg-config. They are
# installed side by side and purged with apt only on a throw-away machine:
# as root, with CI=true, and where none is installed already; a package that
# a user installed is neither replaced nor removed.
#
# usage: packaging/check_package.sh
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf build/package/deb
cmake --workflow --preset package
program_debs=(build/package/deb/parity_*.deb)
runtime_debs=(build/package/deb/libparity-reader2_*.deb)
dev_debs=(build/package/deb/libparity-reader-dev_*.deb)
program=${program_debs[0]}
runtime=${runtime_debs[0]}
dev=${dev_debs[0]}
packages=(parity libparity-reader2 libparity-reader-dev)
echo "$program $runtime $dev"
# lintian leaves files of its own in TMPDIR: they go with the rest of $work.
mkdir "$work/tmp"
TMPDIR=$work/tmp lintian --tag-display-limit 0 --fail-on error,warning "$program" "$runtime" "$dev"

# has_files DEB: the package holds the files (not folders) on standard input.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
has_files() {
    sort >"$work/expected"
    dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sort >"$work/files"
    diff -u "$work/expected" "$work/files"
}
has_files "$program" <<FILES
./usr/bin/parity
./usr/share/doc/parity/changelog.gz
./usr/share/doc/parity/copyright
./usr/share/man/man1/parity.1.gz
FILES
has_files "$runtime" <<FILES
./usr/lib/$multiarch/libparity-reader.so.2
./usr/lib/$multiarch/libparity-reader.so.2.1.0
./usr/share/doc/libparity-reader2/changelog.gz
./usr/share/doc/libparity-reader2/copyright
FILES
has_files "$dev" <<FILES
./usr/include/parity/descriptors.hpp
./usr/include/parity/reader.h
./usr/include/parity/reader_core.hpp
./usr/include/parity/streams.hpp
./usr/include/parity/testing.hpp
./usr/lib/$multiarch/cmake/parity/parityConfig.cmake
./usr/lib/$multiarch/cmake/parity/parityConfigVersion.cmake
./usr/lib/$multiarch/cmake/parity/parityTargets-release.cmake
./usr/lib/$multiarch/cmake/parity/parityTargets.cmake
./usr/lib/$multiarch/libparity-reader.a
./usr/lib/$multiarch/libparity-reader.so
./usr/lib/$multiarch/pkgconfig/parity-reader-static.pc
./usr/lib/$multiarch/pkgconfig/parity-reader.pc
./usr/share/doc/libparity-reader-dev/changelog.gz
./usr/share/doc/libparity-reader-dev/copyright
FILES
# The program goes on linking the library statically.
dpkg-deb -f "$program" Depends | grep -v -q parity
dpkg-deb -f "$dev" Depends | grep -q -x "libparity-reader2 (= $(dpkg-deb -f "$runtime" Version))"

dpkg-deb -x "$program" "$work/root"
# CFI is not asked: Debian 12's own start-up files lack its mark.
hardening-check --nocfprotection "$work/root/usr/bin/parity"
tools/expect_dialogue.sh parity "$work/root/usr/bin/parity"
# It loads the C library alone, and links nothing of the streams' part.
if readelf -d "$work/root/usr/bin/parity" | grep NEEDED | grep -v -q 'libc\.so'; then
    readelf -d "$work/root/usr/bin/parity" | grep NEEDED >&2
    echo "the program loads more than the C library" >&2
    exit 1
fi
if nm -D "$work/root/usr/bin/parity" | c++filt | grep -E 'ios|stream'; then
    echo "the program links iostreams (above)" >&2
    exit 1
fi
man_page=$work/root/usr/share/man/man1/parity.1.gz
man_warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$man_page" 2>&1 >/dev/null)
if [[ -n $man_warnings ]]; then
    printf 'man parity: %s\n' "$man_warnings" >&2
    exit 1
fi
MANWIDTH=80 man -E UTF-8 -l "$man_page" | grep -q 'parity - '

# The shared library: its SONAME, and every symbol under a version node:
# the C++ names under PARITY_READER_2, the C one under PARITY_READER_2.1.
dpkg-deb -x "$runtime" "$work/lib_root"
library=$work/lib_root/usr/lib/$multiarch/libparity-reader.so.2
readelf -d "$library" | grep -q 'SONAME.*\[libparity-reader.so.2\]'
readelf --dyn-syms -W "$library" | awk '$7 != "UND" && $5 == "GLOBAL" { print $8 }' >"$work/symbols"
# The nodes' own names are symbols of the library too.
if grep -v -x -e '_Z.*@@PARITY_READER_2' -e 'parity_read_bounded_int@@PARITY_READER_2\.1' \
    -e PARITY_READER_2 -e 'PARITY_READER_2\.1' "$work/symbols"; then
    echo "exported outside the version nodes PARITY_READER_2 and 2.1 (above)" >&2
    exit 1
fi

# consumers PREFIX: the examples, C++ and C, built against the library under
# PREFIX with CMake's find_package and with pkg-config, answer as they should.
consumers() {
    local prefix=$1 at=$work/consumers${1//\//_}
    cmake -S examples/find_package -B "$at/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
    cmake --build "$at/cmake" >/dev/null
    cmake -S examples/find_package_c -B "$at/cmake_c" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
    cmake --build "$at/cmake_c" >/dev/null
    local example
    for example in two_questions.cpp date_then_lines.cpp date_then_lines.c; do
        PKG_CONFIG_PATH="$prefix/lib/$multiarch/pkgconfig" examples/pkg_config/build.sh \
            "$example" "$at/pkg_config_$example"
        tools/expect_dialogue.sh "${example%.*}" "$at/pkg_config_$example"
    done
    # The static module links the static library, beside the shared one.
    PKG_CONFIG_PATH="$prefix/lib/$multiarch/pkgconfig" examples/pkg_config/build.sh \
        date_then_lines.c "$at/pkg_config_static" --static
    if readelf -d "$at/pkg_config_static" | grep NEEDED | grep -v 'libc\.so'; then
        echo "parity-reader-static links more than the C library (above)" >&2
        exit 1
    fi
    tools/expect_dialogue.sh date_then_lines "$at/pkg_config_static"
    tools/expect_dialogue.sh two_questions "$at/cmake/two_questions"
    tools/expect_dialogue.sh date_then_lines "$at/cmake/date_then_lines"
    tools/expect_dialogue.sh date_then_lines "$at/cmake_c/date_then_lines_c"
}
# The developers' package needs the runtime package beside it.
dpkg-deb -x "$runtime" "$work/dev_root"
dpkg-deb -x "$dev" "$work/dev_root"
LD_LIBRARY_PATH=$work/dev_root/usr/lib/$multiarch consumers "$work/dev_root/usr"

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }
why_not=""
if [[ $(id -u) -ne 0 ]]; then
    why_not="not root"
elif [[ ${CI:-} != true ]]; then
    why_not="CI is not true: this may be no throw-away machine"
elif installed parity || installed libparity-reader2 || installed libparity-reader-dev; then
    why_not="a parity package is installed here already"
fi
if [[ -n $why_not ]]; then
    echo "packages: ok, checked by their contents; not installed with apt: $why_not"
    exit 0
fi

DEBIAN_FRONTEND=noninteractive apt-get install -y "$PWD/$program" "$PWD/$runtime" "$PWD/$dev"
tools/expect_dialogue.sh parity /usr/bin/parity
consumers /usr
DEBIAN_FRONTEND=noninteractive apt-get purge -y "${packages[@]}"
# The dynamic loader no longer knows the library.
if ldconfig -p | grep -q libparity-reader; then
    echo "the loader's cache still holds libparity-reader" >&2
    exit 1
fi
# Nothing the packages installed is left: their files, and their own folders.
left=0
for deb in "$program" "$runtime" "$dev"; do
    while read -r path; do
        path=${path#.}
        # Of the folders, only the packages' own are theirs to remove.
        if [[ $path == */ && $path != */parity/ && $path != */libparity-reader2/ &&
            $path != */libparity-reader-dev/ ]]; then
            continue
        fi
        if [[ -e $path ]]; then
            echo "left behind: $path" >&2
            left=1
        fi
    done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t)
done
for package in "${packages[@]}"; do
    if installed "$package"; then
        echo "$package is still installed" >&2
        left=1
    fi
done
((left == 0))
echo "packages: ok, installed side by side and purged with apt, the example built against them"
