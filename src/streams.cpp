// The dialogue on std::istream and std::ostream, and on FILE streams, over
// the core: a read function that takes one character from the stream's own
// buffer, so that the one read past the number can be put back, and a write
// function into the stream's buffer that flushes it before every wait.
// This file alone is built with exceptions: a stream's buffer may throw.

#include <array>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <istream>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>

#include <parity/reader_core.hpp>
#include <parity/streams.hpp>

namespace parity {
namespace {

using traits = std::char_traits<char>;

// The core's input buffer: one byte a read, and its sentinel.
constexpr std::size_t one_character = 2;
// Room for a few prompts, which go out to the stream's own buffer.
constexpr std::size_t out_room = 256;

constexpr read_result refusal{read_failure{outcome::refused, EINVAL}};

// An errno for a call that failed and may have set none.
ssize_t failed() noexcept {
    if (errno == 0) {
        errno = EIO;
    }
    return -1;
}

// What the core's dialogue came to, a character at a time, and the
// character it read past the number, which goes back to the stream.
struct core_run {
    read_result result;
    std::optional<char> read_past;
};

core_run converse_on(void* ends, read_function read, write_function write, std::int32_t lower,
                     std::int32_t upper, const std::string_view* prompt) {
    std::array<char, one_character> in_buffer{};
    std::array<char, out_room> out_buffer{};
    reader_input in{.read = read, .source = ends, .buffer = in_buffer};
    reader_output out{.write = write, .sink = ends, .buffer = out_buffer};
    read_result result = prompt != nullptr ? read_bounded_int(in, out, lower, upper, *prompt)
                                           : read_bounded_int(in, out, lower, upper);
    // The prompts still gathered go to the stream's buffer.
    if (!flush(out) && result) {
        result = read_result{read_failure{outcome::write_failed, out.error}};
    }
    const std::string_view rest = unconsumed(in);
    return {.result = result,
            .read_past = rest.empty() ? std::nullopt : std::optional<char>{rest.front()}};
}

// What the callbacks share with the call around them.
struct stream_ends {
    std::streambuf* in;
    std::streambuf* out;
    bool ended = false;                 // the input's end was met
    std::exception_ptr read_thrown{};   // by the input's buffer
    std::exception_ptr write_thrown{};  // by the output's
};

ssize_t read_stream(void* source, std::span<char> buffer) noexcept {
    stream_ends& ends = *static_cast<stream_ends*>(source);
    try {
        const traits::int_type c = ends.in->sbumpc();
        if (traits::eq_int_type(c, traits::eof())) {
            ends.ended = true;
            return 0;
        }
        buffer[0] = traits::to_char_type(c);
        return 1;
    } catch (...) {
        ends.read_thrown = std::current_exception();
        errno = EIO;
        return -1;
    }
}

ssize_t write_stream(void* sink, std::string_view data) noexcept {
    stream_ends& ends = *static_cast<stream_ends*>(sink);
    try {
        const std::streamsize n =
            ends.out->sputn(data.data(), static_cast<std::streamsize>(data.size()));
        if (n <= 0) {
            return failed();
        }
        // The core writes before every read, which may wait: unless the input
        // holds more already, the prompt must be seen first.
        if (static_cast<std::size_t>(n) == data.size() && ends.in->in_avail() <= 0 &&
            ends.out->pubsync() == -1) {
            return failed();
        }
        return static_cast<ssize_t>(n);
    } catch (...) {
        ends.write_thrown = std::current_exception();
        errno = EIO;
        return -1;
    }
}

// Sets `state` on `stream`, as its own extraction or insertion would; an
// exception its exceptions() ask for passes on.
void set_state(std::ios& stream, std::ios::iostate state) {
    if (state != std::ios::goodbit) {
        stream.setstate(state);
    }
}

// A stream's buffer threw: the stream gets badbit, and the exception is
// thrown again where the stream's exceptions() ask for badbit, as an
// extraction does. Setting the state itself must not throw first.
void after_a_throw(std::ios& stream, const std::exception_ptr& thrown) {
    const std::ios::iostate asked = stream.exceptions();
    stream.exceptions(std::ios::goodbit);
    stream.setstate(std::ios::badbit);
    if ((asked & std::ios::badbit) != 0) {
        try {
            stream.exceptions(asked);  // throws std::ios_base::failure
        } catch (const std::ios::failure&) {
            std::rethrow_exception(thrown);
        }
    }
    stream.exceptions(asked);
}

read_result on_streams(std::istream& is, std::ostream& os, std::int32_t lower, std::int32_t upper,
                       const std::string_view* prompt) {
    if (lower > upper) {
        return refusal;
    }
    // As an extraction would: what is tied to the input goes out first.
    if (std::ostream* tied = is.tie(); tied != nullptr && tied != &os) {
        tied->flush();
    }
    if (!is.good() || is.rdbuf() == nullptr) {
        set_state(is, std::ios::failbit);
        const bool bad = is.bad() || is.rdbuf() == nullptr;
        return read_result{
            read_failure{bad ? outcome::read_error : outcome::end_of_input, bad ? EIO : 0}};
    }
    if (!os.good() || os.rdbuf() == nullptr) {
        set_state(os, std::ios::badbit);
        return read_result{read_failure{outcome::write_failed, EIO}};
    }
    stream_ends ends{.in = is.rdbuf(), .out = os.rdbuf()};
    const core_run run = converse_on(&ends, read_stream, write_stream, lower, upper, prompt);
    const read_result result = run.result;
    // The character read past the number goes back to the input.
    if (run.read_past && !ends.read_thrown) {
        ends.in->sungetc();
    }

    if (ends.write_thrown) {
        after_a_throw(os, ends.write_thrown);
    } else if (result.error().what == outcome::write_failed) {
        set_state(os, std::ios::badbit);
    }
    if (ends.read_thrown) {
        after_a_throw(is, ends.read_thrown);
    } else if (result.error().what != outcome::write_failed) {
        set_state(is, ends.ended
                          ? (result ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit)
                          : std::ios::goodbit);
    }
    return result;
}

// What the callbacks on FILE streams share.
struct file_ends {
    std::FILE* in;
    std::FILE* out;
};

ssize_t read_file(void* source, std::span<char> buffer) noexcept {
    const file_ends& ends = *static_cast<const file_ends*>(source);
    const int c = std::getc(ends.in);
    if (c == EOF) {
        return std::ferror(ends.in) != 0 ? failed() : 0;
    }
    buffer[0] = static_cast<char>(c);
    return 1;
}

ssize_t write_file(void* sink, std::string_view data) noexcept {
    const file_ends& ends = *static_cast<const file_ends*>(sink);
    const std::size_t n = std::fwrite(data.data(), 1, data.size(), ends.out);
    if (n == 0) {
        return failed();
    }
    // A FILE cannot say whether input is at hand: before every wait.
    if (n == data.size() && std::fflush(ends.out) != 0) {
        return failed();
    }
    return static_cast<ssize_t>(n);
}

read_result on_files(std::FILE* file_in, std::FILE* file_out, std::int32_t lower,
                     std::int32_t upper, const std::string_view* prompt) {
    if (lower > upper || file_in == nullptr || file_out == nullptr) {
        return refusal;
    }
    if (std::ferror(file_in) != 0) {
        return read_result{read_failure{outcome::read_error, EIO}};
    }
    if (std::ferror(file_out) != 0) {
        return read_result{read_failure{outcome::write_failed, EIO}};
    }
    file_ends ends{.in = file_in, .out = file_out};
    const core_run run = converse_on(&ends, read_file, write_file, lower, upper, prompt);
    if (run.read_past) {
        // One character, the last read, goes back on every FILE.
        static_cast<void>(std::ungetc(static_cast<unsigned char>(*run.read_past), file_in));
    }
    return run.result;
}

}  // namespace

read_result read_bounded_int(std::istream& in, std::ostream& out, std::int32_t lower,
                             std::int32_t upper) {
    return on_streams(in, out, lower, upper, nullptr);
}

read_result read_bounded_int(std::istream& in, std::ostream& out, std::int32_t lower,
                             std::int32_t upper, std::string_view prompt) {
    return on_streams(in, out, lower, upper, &prompt);
}

read_result read_bounded_int(std::FILE* in, std::FILE* out, std::int32_t lower,
                             std::int32_t upper) {
    return on_files(in, out, lower, upper, nullptr);
}

read_result read_bounded_int(std::FILE* in, std::FILE* out, std::int32_t lower, std::int32_t upper,
                             std::string_view prompt) {
    return on_files(in, out, lower, upper, &prompt);
}

}  // namespace parity
