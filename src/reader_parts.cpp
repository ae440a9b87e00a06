// The run of the core that each adapter to streams makes, with a buffer
// for the prompts of its own.

#include "reader_parts.hpp"

#include <array>

namespace parity::parts {

read_result run_core(void* pair, read_function read, write_function write, std::span<char> buffer,
                     reader_input& in, std::int32_t lower, std::int32_t upper,
                     const std::string_view* prompt) noexcept {
    // Room for a bufferful of prompts, which go out to the stream's own buffer.
    // Not cleared: the core writes a byte here before it reads it.
    std::array<char, 1024> out_buffer;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    in = {.read = read, .source = pair, .buffer = buffer};
    reader_output out{.write = write, .sink = pair, .buffer = out_buffer};
    const read_result result = prompt != nullptr ? read_bounded_int(in, out, lower, upper, *prompt)
                                                 : read_bounded_int(in, out, lower, upper);
    // The prompt gathered after the input's end goes out too. A write that
    // fails is the adapter's to say: its write function keeps the error.
    static_cast<void>(flush(out));
    return result;
}

}  // namespace parity::parts
