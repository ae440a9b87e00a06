#!/usr/bin/env bash
# Builds the Debian packages and checks them by their contents, as a
# distribution would: lintian on both; for parity, the hardening of the
# program, the program and its manual page run from the unpacked package;
# for libparity-reader-dev, its files, and the example built against the
# unpacked files with CMake and with pkg-config. They are installed side by
# side and purged with apt only on a throw-away machine: as root, with
# CI=true, and where neither is installed already; a package that a user
# installed is neither replaced nor removed.
#
# usage: packaging/check_package.sh
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf build/package/deb
cmake --workflow --preset package
program_debs=(build/package/deb/parity_*.deb)
dev_debs=(build/package/deb/libparity-reader-dev_*.deb)
program=${program_debs[0]}
dev=${dev_debs[0]}
echo "$program $dev"
# lintian leaves files of its own in TMPDIR: they go with the rest of $work.
mkdir "$work/tmp"
TMPDIR=$work/tmp lintian --fail-on error,warning "$program" "$dev"

dpkg-deb -x "$program" "$work/root"
# CFI is not asked: Debian 12's own start-up files lack its mark.
hardening-check --nocfprotection "$work/root/usr/bin/parity"
packaging/expect_dialogue.sh "$work/root/usr/bin/parity"
man_page=$work/root/usr/share/man/man1/parity.1.gz
man_warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$man_page" 2>&1 >/dev/null)
if [[ -n $man_warnings ]]; then
    printf 'man parity: %s\n' "$man_warnings" >&2
    exit 1
fi
MANWIDTH=80 man -E UTF-8 -l "$man_page" | grep -q 'parity - '

# The developers' package: its files, as a user of the library finds them.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
dpkg-deb -c "$dev" | awk '$1 !~ /^d/ { print $6 }' | sort >"$work/dev_files"
sort >"$work/dev_expected" <<FILES
./usr/include/parity/descriptors.hpp
./usr/include/parity/reader_core.hpp
./usr/lib/$multiarch/cmake/parity/parityConfig.cmake
./usr/lib/$multiarch/cmake/parity/parityConfigVersion.cmake
./usr/lib/$multiarch/cmake/parity/parityTargets-release.cmake
./usr/lib/$multiarch/cmake/parity/parityTargets.cmake
./usr/lib/$multiarch/libparity-reader.a
./usr/lib/$multiarch/pkgconfig/parity-reader.pc
./usr/share/doc/libparity-reader-dev/changelog.gz
./usr/share/doc/libparity-reader-dev/copyright
FILES
diff -u "$work/dev_expected" "$work/dev_files"

# consumers PREFIX: the example, built against the library under PREFIX
# with CMake's find_package and with pkg-config, answers as it should.
consumers() {
    local prefix=$1 at=$work/consumers${1//\//_}
    cmake -S examples/find_package -B "$at/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
    cmake --build "$at/cmake" >/dev/null
    PKG_CONFIG_PATH="$prefix/lib/$multiarch/pkgconfig" examples/pkg_config/build.sh "$at/pkg_config"
    examples/expect_example.sh "$at/cmake/two_questions"
    examples/expect_example.sh "$at/pkg_config"
}
dpkg-deb -x "$dev" "$work/dev_root"
consumers "$work/dev_root/usr"

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }
why_not=""
if [[ $(id -u) -ne 0 ]]; then
    why_not="not root"
elif [[ ${CI:-} != true ]]; then
    why_not="CI is not true: this may be no throw-away machine"
elif installed parity || installed libparity-reader-dev; then
    why_not="a parity package is installed here already"
fi
if [[ -n $why_not ]]; then
    echo "packages: ok, checked by their contents; not installed with apt: $why_not"
    exit 0
fi

DEBIAN_FRONTEND=noninteractive apt-get install -y "$PWD/$program" "$PWD/$dev"
packaging/expect_dialogue.sh /usr/bin/parity
consumers /usr
DEBIAN_FRONTEND=noninteractive apt-get purge -y parity libparity-reader-dev
# Nothing the packages installed is left: their files, and their own folders.
left=0
for deb in "$program" "$dev"; do
    while read -r path; do
        path=${path#.}
        # Of the folders, only the packages' own are theirs to remove.
        if [[ $path == */ && $path != */parity/ && $path != */libparity-reader-dev/ ]]; then
            continue
        fi
        if [[ -e $path ]]; then
            echo "left behind: $path" >&2
            left=1
        fi
    done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t)
done
for package in parity libparity-reader-dev; do
    if installed "$package"; then
        echo "$package is still installed" >&2
        left=1
    fi
done
((left == 0))
echo "packages: ok, installed side by side and purged with apt, the example built against them"
