#!/usr/bin/env bash
# Builds the Debian package and checks it by its contents, as a distribution
# would: lintian, the hardening of the program, the program and its manual
# page run from the unpacked package. It is installed and purged with apt
# only on a throw-away machine: as root, with CI=true, and where no parity
# package is installed already; a parity that a user installed is neither
# replaced nor removed.
#
# usage: packaging/check_package.sh
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf build/package/deb
cmake --workflow --preset package
debs=(build/package/deb/parity_*.deb)
deb=${debs[0]}
echo "$deb"
lintian --fail-on error,warning "$deb"

dpkg-deb -x "$deb" "$work/root"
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

installed() { dpkg-query -W -f='${Status}' parity 2>/dev/null | grep -q 'ok installed'; }
why_not=""
if [[ $(id -u) -ne 0 ]]; then
    why_not="not root"
elif [[ ${CI:-} != true ]]; then
    why_not="CI is not true: this may be no throw-away machine"
elif installed; then
    why_not="a parity package is installed here already"
fi
if [[ -n $why_not ]]; then
    echo "package: ok, checked by its contents; not installed with apt: $why_not"
    exit 0
fi

DEBIAN_FRONTEND=noninteractive apt-get install -y "$PWD/$deb"
packaging/expect_dialogue.sh /usr/bin/parity
DEBIAN_FRONTEND=noninteractive apt-get purge -y parity
# Nothing the package installed is left: its files, and its own folders.
left=0
while read -r path; do
    path=${path#.}
    # Of the folders, only the package's own are its to remove.
    if [[ $path == */ && $path != */parity/ ]]; then
        continue
    fi
    if [[ -e $path ]]; then
        echo "left behind: $path" >&2
        left=1
    fi
done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t)
if installed; then
    echo "parity is still installed" >&2
    left=1
fi
((left == 0))
echo "package: ok, installed and purged with apt"
