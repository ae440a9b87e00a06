// Linked into examples/date_then_lines.cpp for the tests that run it with
// std::cin unsynced from C stdio, as programs that read much input set it:
// the stream then has a buffer of its own, and the reader takes from it in
// bulk. Set before main() begins.
#include <iostream>

namespace {

const bool unsynced = [] {
    std::ios::sync_with_stdio(false);
    return true;
}();

}  // namespace
