#!/usr/bin/env bash
# Builds the RPM packages from the source tarball with the RPM build file,
# as an RPM distribution would, and checks them: its Version is the
# project's; rpmlint reports no error on it and on every package,
# with packaging/parity.rpmlintrc, and no warning that the file does not
# name; each package holds its files, provides and requires what it should
# and requires nothing it provides; the program from the unpacked parity
# package answers as the Debian package's does, byte for byte; the C++ and
# the C examples build against the unpacked parity-devel by CMake and by
# pkg-config, and run; two builds from the same tarball with the same
# SOURCE_DATE_EPOCH give the same payloads, file for file. The packages stay
# in build/rpm/. Debian's rpm lacks Fedora's CMake macros and more: the
# build defines them for this machine from packaging/check_rpm.macros, and
# runs with --nodeps, since its rpm database holds none of the build
# dependencies. Where rpm, rpmlint or cpio is missing (tools/install_packages.sh
# installs them), the check is skipped (exit status 77).
#
# usage: packaging/check_rpm.sh
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
for tool in rpmbuild:rpm rpmlint:rpmlint cpio:cpio; do
    command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if ((${#missing[@]} > 0)); then
    echo "missing: ${missing[*]} (tools/install_packages.sh installs them)"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The RPM build file; its name is the one RPM distributions give theirs.
build_file=packaging/parity.spec
version=$(sed -n 's/^Version: *//p' "$build_file")
project_version=$(sed -n '/^project(parity/,/)/s/^ *VERSION \([0-9.]*\)$/\1/p' CMakeLists.txt)
if [[ $version != "$project_version" ]]; then
    echo "$build_file says Version $version, CMakeLists.txt $project_version" >&2
    exit 1
fi

cmake --preset package >/dev/null
cmake --build build/package --target package_source >/dev/null
tarball=build/package/parity-$version.tar.xz
# The release's date, from the build file's newest changelog entry.
SOURCE_DATE_EPOCH=$(date -u -d "$(sed -n '/^%changelog/{n;s/^\* \([A-Z][a-z]* [A-Z][a-z]* [0-9]* [0-9]*\).*/\1/p}' "$build_file")" +%s)
export SOURCE_DATE_EPOCH

top=$PWD/build/rpm
# build: the packages from the tarball, into build/rpm/.
build() {
    rm -rf "$top"
    mkdir -p "$top/SOURCES"
    # The source package keeps their modes, whatever this tree's are.
    install -m 644 "$tarball" "$top/SOURCES/"
    local copied_build_file=$top/${build_file##*/}
    install -m 644 "$build_file" "$copied_build_file"
    rpmbuild -ba --nodeps --define "_topdir $top" --load packaging/check_rpm.macros \
        "$copied_build_file" >"$work/rpmbuild.log" 2>&1 ||
        { tail -n 60 "$work/rpmbuild.log"; exit 1; }
}
# payload RPM FOLDER: the files RPM installs, unpacked into FOLDER.
payload() {
    mkdir -p "$2"
    (cd "$2" && rpm2cpio "$1" | cpio -idm --quiet)
}

build
arch=$(rpm --eval '%{_arch}')
rpms=("$top/RPMS/$arch/parity-$version"-*.rpm "$top/RPMS/$arch/parity-libs-$version"-*.rpm
    "$top/RPMS/$arch/parity-devel-$version"-*.rpm)
program_rpm=${rpms[0]}
libs_rpm=${rpms[1]}
devel_rpm=${rpms[2]}

status=0
rpmlint -r packaging/parity.rpmlintrc "$build_file" "${rpms[@]}" "$top/SRPMS/"*.rpm \
    >"$work/rpmlint" 2>&1 || status=$?
cat "$work/rpmlint"
if ((status != 0)) || grep -q ': E: ' "$work/rpmlint"; then
    echo "rpmlint reports errors (above)" >&2
    exit 1
fi
unnamed=0
while read -r tag; do
    if ! grep -q "^#   $tag: " packaging/parity.rpmlintrc; then
        echo "rpmlint warns $tag, which packaging/parity.rpmlintrc does not name" >&2
        unnamed=1
    fi
done < <(sed -n 's/.*: W: \([^ ]*\).*/\1/p' "$work/rpmlint" | sort -u)
((unnamed == 0))

# Every file has the mode a distribution gives it, whatever the tree's.
for rpm_file in "${rpms[@]}"; do
    if rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$rpm_file" |
        awk '$1 ~ /^-/ && $1 != "-rw-r--r--" && $1 != "-rwxr-xr-x" { print; found = 1 } END { exit !found }'; then
        echo "${rpm_file##*/} holds files of other modes (above)" >&2
        exit 1
    fi
done

# has_files RPM: the package holds the files (not folders) on standard input.
lib=$(rpm --eval '%{_lib}')
has_files() {
    sort >"$work/expected"
    rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$1" | awk '$1 !~ /^d/ { print $2 }' |
        grep -v '^/usr/lib/\.build-id/' | sort >"$work/files"
    diff -u "$work/expected" "$work/files"
}
has_files "$program_rpm" <<FILES
/usr/bin/parity
/usr/share/doc/parity-$version/README.md
/usr/share/doc/parity-$version/docs/behaviour.md
/usr/share/doc/parity-$version/docs/checks.md
/usr/share/doc/parity-$version/docs/contributing.md
/usr/share/doc/parity-$version/docs/install.md
/usr/share/doc/parity-$version/docs/library.md
/usr/share/licenses/parity-$version/LICENSE
/usr/share/man/man1/parity.1.gz
FILES
has_files "$libs_rpm" <<FILES
/usr/$lib/libparity-reader.so.2
/usr/$lib/libparity-reader.so.$version
/usr/share/licenses/parity-libs-$version/LICENSE
FILES
has_files "$devel_rpm" <<FILES
/usr/include/parity/descriptors.hpp
/usr/include/parity/reader.h
/usr/include/parity/reader_core.hpp
/usr/include/parity/streams.hpp
/usr/include/parity/testing.hpp
/usr/$lib/cmake/parity/parityConfig.cmake
/usr/$lib/cmake/parity/parityConfigVersion.cmake
/usr/$lib/cmake/parity/parityTargets-noconfig.cmake
/usr/$lib/cmake/parity/parityTargets.cmake
/usr/$lib/libparity-reader.so
/usr/$lib/pkgconfig/parity-reader.pc
FILES

# What each provides and requires, as rpm found it.
for rpm_file in "${rpms[@]}"; do
    name=$(rpm -qp --qf '%{NAME}' "$rpm_file")
    rpm -qp --provides "$rpm_file" | sed 's/ .*//' | sort -u >"$work/$name.provides"
    rpm -qp --requires "$rpm_file" | grep -v '^rpmlib(' | sed 's/ .*//' | sort -u >"$work/$name.requires"
    if comm -12 "$work/$name.provides" "$work/$name.requires" | grep .; then
        echo "$name requires what it provides (above)" >&2
        exit 1
    fi
done
bits=$(rpm --eval '%{__isa_bits}')
mark=""
if [[ $bits == 64 ]]; then
    mark="(64bit)"
fi
for provided in "libparity-reader.so.2()$mark" "libparity-reader.so.2(PARITY_READER_2)$mark" \
    "libparity-reader.so.2(PARITY_READER_2.1)$mark"; do
    grep -q -x -F "$provided" "$work/parity-libs.provides"
done
grep -q -x -F 'pkgconfig(parity-reader)' "$work/parity-devel.provides"
grep -q -x -F 'parity-libs(x86-64)' "$work/parity-devel.requires" ||
    grep -q -x -F 'parity-libs' "$work/parity-devel.requires"
rpm -qp --requires "$devel_rpm" | grep -q -x "parity-libs.* = $version-[^ ]*"
# The program needs the C library alone; the library, the C++ runtime.
if grep -v -e '^libc\.so' -e '^rtld(' "$work/parity.requires"; then
    echo "parity requires more than the C library (above)" >&2
    exit 1
fi

# The program, unpacked, answers as the Debian package's does.
payload "$program_rpm" "$work/program"
# Every link between the pages it ships leads to a page it ships.
for page in "$work/program/usr/share/doc/parity-$version"/{,docs/}*.md; do
    { grep -o '](\([^)#]*\))' "$page" || true; } | sed 's/^](\(.*\))$/\1/' | while read -r link; do
        if [[ ! -f $(dirname "$page")/$link ]]; then
            echo "${page##*/} links to $link, which the package does not ship" >&2
            exit 1
        fi
    done
done
tools/expect_dialogue.sh parity "$work/program/usr/bin/parity"
debs=(build/package/deb/parity_*.deb)
if [[ ! -f ${debs[0]} ]]; then
    cmake --workflow --preset package >/dev/null
    debs=(build/package/deb/parity_*.deb)
fi
dpkg-deb -x "${debs[0]}" "$work/deb"
deb_program=$work/deb/usr/bin/parity
for input in '150\n7\n' '' 'abc\n-5 101\n100 rest\n' '4294967297\n0'; do
    # shellcheck disable=SC2059 # the inputs are printf formats
    printf "$input" >"$work/in"
    rpm_status=0
    deb_status=0
    "$work/program/usr/bin/parity" <"$work/in" >"$work/rpm_out" 2>&1 || rpm_status=$?
    "$deb_program" <"$work/in" >"$work/deb_out" 2>&1 || deb_status=$?
    cmp "$work/rpm_out" "$work/deb_out"
    ((rpm_status == deb_status))
done

# The examples against the unpacked development files.
payload "$libs_rpm" "$work/devel"
payload "$devel_rpm" "$work/devel"
export LD_LIBRARY_PATH=$work/devel/usr/$lib
# CMake on Debian looks in lib64 only where the platform asks it to; on an
# RPM distribution's, a prefix is enough.
package_dir=$work/devel/usr/$lib/cmake/parity
cmake -S examples/find_package -B "$work/cmake" -G Ninja -Dparity_DIR="$package_dir" >/dev/null
cmake --build "$work/cmake" >/dev/null
cmake -S examples/find_package_c -B "$work/cmake_c" -G Ninja -Dparity_DIR="$package_dir" >/dev/null
cmake --build "$work/cmake_c" >/dev/null
tools/expect_dialogue.sh date_then_lines "$work/cmake/date_then_lines"
tools/expect_dialogue.sh date_then_lines "$work/cmake_c/date_then_lines_c"
for example in date_then_lines.cpp date_then_lines.c; do
    PKG_CONFIG_PATH=$work/devel/usr/$lib/pkgconfig examples/pkg_config/build.sh "$example" \
        "$work/pkg_config_$example"
    tools/expect_dialogue.sh date_then_lines "$work/pkg_config_$example"
done
unset LD_LIBRARY_PATH

# The same payloads from a second build of the same tarball: every file,
# folder and link, its mode, time, digest and target, as each package's
# header lists them, and the bytes unpacked.
contents() {
    rpm -qp --qf '[%{FILENAMES} %{FILEMODES:perms} %{FILEMTIMES} %{FILEDIGESTS} %{FILELINKTOS}\n]' "$1"
}
for rpm_file in "${rpms[@]}"; do
    contents "$rpm_file" >"$work/first_$(basename "$rpm_file").list"
    payload "$rpm_file" "$work/first/$(basename "$rpm_file")"
done
build
for rpm_file in "${rpms[@]}"; do
    diff -u "$work/first_$(basename "$rpm_file").list" <(contents "$rpm_file")
    payload "$rpm_file" "$work/second/$(basename "$rpm_file")"
done
diff -r --no-dereference "$work/first" "$work/second"

echo "rpm: ok, ${#rpms[@]} packages and the source package, rpmlint clean, reproducible;" \
    "parity-libs provides $(grep -c '^libparity' "$work/parity-libs.provides") library names"
