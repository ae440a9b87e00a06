#!/usr/bin/env bash
# Runs a command as in a build chroot that has no devpts mounted and no
# /dev/full: the tests that need them must skip themselves, and the rest pass.
# Needs a mount namespace of its own, in which it unmounts and mounts:
#
#   unshare -m tests/without_devices.sh COMMAND...
set -euo pipefail
# Some machines mount devpts more than once.
while grep -q ' /dev/pts ' /proc/self/mounts; do
    umount -l /dev/pts
done
mount --bind /dev/null /dev/full
exec "$@"
