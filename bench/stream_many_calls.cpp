// The dialogue on std::cin called once a number, with no prompt, until the
// input ends: against cin_many_loop.cpp, a call must cost a fraction of a
// `std::cin >> x`. Kept only to measure.

#include <cstdint>
#include <iostream>
#include <limits>

#include <parity/streams.hpp>

int main() {
    std::int64_t sum = 0;
    for (;;) {
        const parity::read_result x =
            parity::read_bounded_int(std::cin, std::cout, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max(), "");
        if (!x) {
            break;
        }
        sum += *x;
    }
    std::cout << sum << '\n';
    return 0;
}
