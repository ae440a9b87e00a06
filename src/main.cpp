#include <cstdint>
#include <cstdlib>

#include "reader.hpp"

int main() {
    const std::int32_t x = read_valid_int(0, 100);
    write_stdout((x & 1) != 0 ? "x is odd\n" : "x is even\n");
    return close_stdout(EXIT_SUCCESS);
}
