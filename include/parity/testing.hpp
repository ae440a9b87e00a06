#pragma once

#if __cplusplus < 202002L
#error "<parity/testing.hpp> needs C++20 (-std=c++20 or later)"
#endif

// Text in memory, for a caller's own tests of a dialogue on the reader's
// core: a source that delivers a text in reads of a chosen size and, if
// asked, fails at a chosen byte; a sink into a std::string that can be told
// to fail after so many bytes; and memory_dialogue, both wired to a
// reader_input and a reader_output with buffers of their own. All of it is
// in this header, so that test scaffolding stays out of the library's ABI.

#include <sys/types.h>  // ssize_t

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include <parity/reader_core.hpp>

namespace parity {

// A text read in pieces of at most `read_size` bytes (at least 1); once
// `error_at` bytes are delivered, every read fails with `error`.
struct text_source {
    std::string_view text;
    std::size_t read_size = 4096;
    std::size_t error_at = std::string_view::npos;
    int error = EIO;
    std::size_t delivered = 0;  // so far
};

// A read_function over a text_source.
inline ssize_t read_text(void* source, std::span<char> buffer) noexcept {
    text_source& from = *static_cast<text_source*>(source);
    if (from.delivered >= from.error_at) {
        errno = from.error;
        return -1;
    }
    const std::size_t n =
        std::min({buffer.size(), std::max<std::size_t>(from.read_size, 1),
                  from.text.size() - from.delivered, from.error_at - from.delivered});
    std::copy_n(from.text.begin() + static_cast<std::ptrdiff_t>(from.delivered), n, buffer.begin());
    from.delivered += n;
    return static_cast<ssize_t>(n);
}

// A string that holds what is written, `room` bytes at most; then every
// write fails with `error` (0: it writes nothing, making no progress).
struct string_sink {
    std::string written;
    std::size_t room = std::string::npos;
    int error = ENOSPC;
};

// A write_function into a string_sink.
inline ssize_t write_string(void* sink, std::string_view data) noexcept {
    string_sink& to = *static_cast<string_sink*>(sink);
    const std::size_t n = std::min(data.size(), to.room - std::min(to.room, to.written.size()));
    if (n == 0) {
        errno = to.error;
        return to.error != 0 ? -1 : 0;
    }
    try {
        to.written.append(data.substr(0, n));
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return -1;
    }
    return static_cast<ssize_t>(n);
}

// A dialogue in memory: `in` reads `text` through `source`, `out` writes
// into `sink`. The structs point into the object, which therefore is not
// copied.
struct memory_dialogue {
    text_source source;
    string_sink sink;
    std::array<char, 4096> in_buffer{};
    std::array<char, 4096> out_buffer{};
    reader_input in;
    reader_output out;

    explicit memory_dialogue(std::string_view text, std::size_t read_size = 4096)
        : source{.text = text, .read_size = read_size},
          in{.read = read_text, .source = &source, .buffer = in_buffer},
          out{.write = write_string, .sink = &sink, .buffer = out_buffer} {}
    memory_dialogue(const memory_dialogue&) = delete;
    memory_dialogue& operator=(const memory_dialogue&) = delete;

    // All that was written, with what the reader still gathers.
    std::string written() {
        static_cast<void>(flush(out));
        return sink.written;
    }
};

}  // namespace parity
