#!/usr/bin/env bash
# Runs a command as in a build chroot that has no devpts mounted and no
# /dev/full: the tests that need them must skip themselves, and the rest pass.
# It enters a mount namespace of its own, as root or, for another user, in a
# user namespace; where neither can be had it says so and exits 77, the
# status of a check skipped.
#
#   tests/without_devices.sh COMMAND...
set -euo pipefail

if [[ ${PARITY_WITHOUT_DEVICES:-} != inside ]]; then
    export PARITY_WITHOUT_DEVICES=inside
    namespace=(unshare -m)
    [[ $(id -u) -eq 0 ]] || namespace=(unshare -r -m)
    if ! "${namespace[@]}" true 2>/dev/null; then
        echo "skipped: '${namespace[*]}' fails here: a mount namespace needs root or user namespaces"
        exit 77
    fi
    exec "${namespace[@]}" "$0" "$@"
fi

# Some machines mount devpts more than once. In a user namespace the mount is
# locked and cannot be taken away, but another can be laid over it.
while grep -q ' /dev/pts devpts ' /proc/self/mounts; do
    if ! umount -l /dev/pts 2>/dev/null; then
        mount -t tmpfs none /dev/pts
        break
    fi
done
mount --bind /dev/null /dev/full
exec "$@"
