/*
 * Reads a number from 0 to 100 and reports its parity.
 */
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "process.hpp"

int main() {
    const std::int32_t x = read_valid_int(0, 100);
    constexpr std::string_view odd = "x is odd\n";
    constexpr std::string_view even = "x is even\n";
    // The lowest bit decides: 7 & 1 is 1, odd; 0 counts as even.
    process::write_stdout_or_exit((x & 1) != 0 ? odd : even);
    process::exit_closing_stdout(EXIT_SUCCESS);
}
