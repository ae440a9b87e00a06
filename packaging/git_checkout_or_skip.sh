# shellcheck shell=bash
# Sourced, from the project root, by the checks that clone the commit checked
# out: a released source tarball is no git checkout, though it may be
# unpacked inside another one, and there is no commit of parity to clone; the
# check then skips with the reason (exit status 77).
if [[ $(git rev-parse --show-toplevel 2>/dev/null) != "$(pwd -P)" ]]; then
    echo "not a git checkout: this check clones the commit checked out"
    exit 77
fi
