#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "reader.hpp"

int main() {
    // The reader works on the stream buffers and flushes only when it has to
    // wait for input; that needs the buffered streams, not those kept in step
    // with C's stdio.
    std::ios_base::sync_with_stdio(false);

    const std::int32_t x = read_valid_int(0, 100);
    write_stdout((x & 1) != 0 ? "x is odd\n" : "x is even\n");
    return close_stdout(EXIT_SUCCESS);
}
