#!/usr/bin/env bash
# Installs, from Debian's packages, what building, testing, checking and
# packaging parity need and a fresh Debian 12 machine lacks; installs nothing
# that is there already. Only root installs: run as another user, it says
# which packages are missing and fails if any are.
#
# usage: tools/install_packages.sh
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev libc++-14-dev libc++abi-14-dev
    libgtest-dev googletest valgrind clang-tidy clang-format shellcheck time strace
    faketime diffoscope-minimal abigail-tools
    g++-i686-linux-gnu libc6-i386 lib32stdc++6 g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user
    dpkg-dev lintian devscripts man-db gzip xz-utils git pkg-config rpm rpmlint cpio)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
        missing+=("$package")
done
if ((${#missing[@]} == 0)); then
    echo "all ${#packages[@]} packages are installed"
    exit 0
fi
if [[ $(id -u) -ne 0 ]]; then
    echo "missing, and only root installs them: ${missing[*]}" >&2
    echo "as root: apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
fi
echo "installing: ${missing[*]}"
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
