// parity's dialogue over the library with a prompt of the caller's own, as
// long as the reader's room for one, 64 bytes: it must cost no more per
// number than the built-in prompt. Kept only to measure.

#include <unistd.h>

#include <array>
#include <string_view>

#include <parity/descriptors.hpp>
#include <parity/reader_core.hpp>

int main() {
    static std::array<char, 65536> in_buffer;
    static std::array<char, 65536> out_buffer;
    int in_fd = STDIN_FILENO;
    int out_fd = STDOUT_FILENO;
    parity::reader_input in{.read = parity::read_descriptor, .source = &in_fd, .buffer = in_buffer};
    parity::reader_output out{
        .write = parity::write_descriptor, .sink = &out_fd, .buffer = out_buffer};
    constexpr std::string_view prompt =
        "A whole number from 0 to 100, please, that I shall tell about:  ";
    static_assert(prompt.size() == 64);
    const auto x = parity::read_bounded_int(in, out, 0, 100, prompt);
    const bool written = parity::flush(out, x && (*x & 1) != 0 ? "x is odd\n" : "x is even\n");
    return x && written ? 0 : 1;
}
