// Two questions on one input, then the rest of it, read by the program
// itself: the input the reader read ahead is not lost.
#include <array>
#include <cstdio>
#include <string>

#include <parity/descriptors.hpp>
#include <parity/reader_core.hpp>

int main() {
    std::array<char, 4096> in_buffer{};
    std::array<char, 4096> out_buffer{};
    int in_fd = 0;   // standard input
    int out_fd = 1;  // standard output
    parity::reader_input in{.read = parity::read_descriptor, .source = &in_fd, .buffer = in_buffer};
    parity::reader_output out{
        .write = parity::write_descriptor, .sink = &out_fd, .buffer = out_buffer};

    const parity::read_result day = parity::read_bounded_int(in, out, 1, 31, "Day: ");
    const parity::read_result month = parity::read_bounded_int(in, out, 1, 12, "Month: ");
    if (!day || !month || !parity::flush(out)) {
        return 1;
    }
    std::string rest(parity::unconsumed(in));
    for (int c = 0; (c = std::getchar()) != EOF;) {
        rest += static_cast<char>(c);
    }
    std::printf("Day %d of month %d; the rest:%s", *day, *month, rest.c_str());
    return 0;
}
