#pragma once

// What the adapters to streams share: the run of the core that each makes
// over its own read and write functions, the output sides, and the FILE
// reader that the iostreams adapter runs on a synced stream. Not installed.

#include <sys/types.h>  // ssize_t

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

#include "reader_rules.hpp"
#include <parity/reader_core.hpp>

// A FILE is read in place in its buffer where the C library shows it.
#if defined(__GLIBC__) && !defined(PARITY_PORTABLE_STDIO)
#define PARITY_FILE_IN_PLACE 1
#endif

// Hidden from the shared library's users, who reach the reader only
// through the public headers; so are the instances of templates over the
// types declared here.
#pragma GCC visibility push(hidden)
namespace parity::parts {

// The core's dialogue over `read` and `write` on `pair` (the adapter's
// streams), with `buffer` for its input and a buffer of its own for the
// prompts, which it writes out before it returns. A write that fails, then
// or before, is for the adapter to make the outcome: `write` keeps its
// error. `in` is left as the core leaves it, for the adapter to hand back
// what the core hands back. The built-in prompt where `prompt` is null.
read_result run_core(void* pair, read_function read, write_function write, std::span<char> buffer,
                     reader_input& in, std::int32_t lower, std::int32_t upper,
                     const std::string_view* prompt) noexcept;

// An output as the adapters write it: a FILE (`file`, which is also the
// sink) or a C++ stream's buffer (`file` null). write() writes bytes from the
// front of `data` and returns how many, or -1 with `error` set; flush()
// returns false with `error` set. A write or flush that failed is final,
// whatever its errno: the C library, or the stream's buffer, may have
// dropped what it held, and so the call's outcome is that error.
struct output_side {
    ssize_t (*write)(void* sink, std::string_view data, int& error) noexcept;
    bool (*flush)(void* sink, int& error) noexcept;
    void* sink;
    std::FILE* file;
};

// A FILE's output side: each write and flush under its lock.
ssize_t write_file_output(void* sink, std::string_view data, int& error) noexcept;
bool flush_file_output(void* sink, int& error) noexcept;

inline output_side file_output(std::FILE* out) {
    return {.write = write_file_output, .flush = flush_file_output, .sink = out, .file = out};
}

// Why a FILE cannot be written: wide-oriented (a refusal), or with its error
// indicator set (write_failed, EIO); outcome::number where it can.
read_failure unusable_output(std::FILE* out) noexcept;

// What a call with a FILE for its input came to: besides the result,
// whether the input's end was met, and whether an accepted number's last
// digit lies right behind the FILE's read pointer.
struct file_read {
    read_result result;
    bool at_the_end;
    bool last_digit_in_place;
};

// The dialogue on the FILE `in`, as parity/reader.h says, with `out` for its
// output; `prompt` is the built-in one where null. A refusal where `out` is
// a FILE that is wide-oriented, as `in` may not be either.
file_read read_from_file(std::FILE* in, const output_side& out, std::int32_t lower,
                         std::int32_t upper, const std::string_view* prompt) noexcept;

// Sets the end-of-file indicator of `file` again, which ungetc() cleared,
// where the C library shows it (end_of_file_can_be_set); else does nothing.
void set_end_of_file(std::FILE* file) noexcept;
#ifdef PARITY_FILE_IN_PLACE
inline constexpr bool end_of_file_can_be_set = true;
#else
inline constexpr bool end_of_file_can_be_set = false;
#endif

// Moves the read pointer back over the last byte consumed, which lies right
// behind it where file_read::last_digit_in_place says so: only where the
// FILE is read in place.
inline void unread_last([[maybe_unused]] std::FILE* file) {
#ifdef PARITY_FILE_IN_PLACE
    --file->_IO_read_ptr;
#endif
}

// A dialogue with no prompt whose answer is already at hand: where `text`
// begins with white space and a number within [lower, upper] of ten digits
// or fewer, with at least the twelve bytes after the white space that the
// longest such number and the byte after it can take, it returns the bytes
// the number ends after and the number; else nothing, and the dialogue
// itself must run. What the dialogue would do with the same bytes, without
// its set-up.
struct number_taken {
    std::size_t taken;
    std::int32_t number;
};

inline std::optional<number_taken> number_at_hand(std::string_view text, std::int32_t lower,
                                                  std::int32_t upper) {
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at != end && is_space(*at)) {
        ++at;
    }
    // A sign, ten digits and the byte after them: with as many at hand, the
    // digits need no test of the end.
    if (end - at < 12) {
        return std::nullopt;
    }
    const bool negative = *at == '-';
    at += negative || *at == '+' ? 1 : 0;
    std::uint64_t magnitude = digit_value(*at);
    if (magnitude > 9) {
        return std::nullopt;
    }
    // Ten digits or fewer: at most 9,999,999,999, which cannot wrap.
    const char* const past_ten = at + 10;
    for (std::uint64_t digit = digit_value(*++at); digit <= 9; digit = digit_value(*++at)) {
        if (at == past_ten) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + digit;
    }
    const auto value =
        negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    if (value < lower || value > upper) {
        return std::nullopt;
    }
    return number_taken{.taken = static_cast<std::size_t>(at - text.data()),
                        .number = static_cast<std::int32_t>(value)};
}

// A number at hand in the buffer of the FILE `in`, as number_at_hand()
// finds it, taken; nothing where there is none, or where the dialogue must
// run to answer for the state of `in` or `out` (null: no output to judge).
std::optional<number_taken> number_in_file(std::FILE* in, std::FILE* out, std::int32_t lower,
                                           std::int32_t upper) noexcept;

}  // namespace parity::parts
#pragma GCC visibility pop
