# shellcheck shell=bash
# Sourced by the gigabyte check and the benchmark.
# stream_input BYTES CHAR: BYTES of CHAR on one line, a line end, then a line
# holding 2; made as it is read, never stored.
stream_input() {
    head -c "$1" /dev/zero | tr '\0' "$2"
    printf '\n2\n'
}
