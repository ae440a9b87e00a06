// parity's dialogue on std::cin and std::cout, through the library's
// adapter to streams: per number it must cost no more than the
// `std::cin >> x` loop it replaces (cin_loop.cpp). Kept only to measure.

#include <iostream>

#include <parity/streams.hpp>

int main() {
    const parity::read_result x = parity::read_bounded_int(std::cin, std::cout, 0, 100);
    if (!x) {
        return 1;
    }
    std::cout << ((*x & 1) != 0 ? "x is odd\n" : "x is even\n");
    return 0;
}
