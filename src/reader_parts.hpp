#pragma once

// What the adapters to streams share: the run of the core that each makes
// over its own calls, the output sides, and the FILE reader that the
// iostreams adapter runs on a synced stream. Not installed.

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

// What an adapter's output call came to: whether it wrote (and flushed,
// where asked), else errno says why and the failure is final, since the
// stream may have dropped what it held; whether the adapter let go of its
// input and took it again to get at the output, which another thread held:
// the bytes it was told were held went back to the input first, and all it
// delivered before then is consumed for good; and whether, where it might
// not let go, it did nothing, as another thread held the output.
struct output_done {
    bool done;
    bool let_go;
    bool busy;
};

// An adapter over a stream, as the core runs it. The core owns what a
// failed write or flush hands back: it flushes before every read that
// would wait, counts what the prompts still in the stream's buffer asked
// for, and lets the adapter let go of its input only between answers.
struct stream_calls {
    void* pair;  // the adapter's streams, handed to each call
    // Fills `buffer` as a read_function does, but waits out signals and a
    // non-blocking input itself: -1 is final, errno says why. `to_keep`:
    // how many of the bytes delivered so far, counted back from the end,
    // would be handed back were this read to fail, which a read that
    // replaces them must keep.
    ssize_t (*read)(void* pair, std::span<char> buffer, std::uint64_t to_keep) noexcept;
    // Whether the next read may wait, so that the output is flushed first.
    bool (*would_wait)(void* pair) noexcept;
    // Writes all of `data`, then flushes where `flush` says so. `held`: how
    // many of the bytes delivered last the dialogue has not consumed for
    // good, which go back to the input should the adapter let go of it;
    // which it may only where `may_let_go` says so, else a busy output is
    // left for later.
    output_done (*output)(void* pair, std::string_view data, bool flush, std::uint64_t held,
                          bool may_let_go) noexcept;
    // Whether what is gathered goes to the output before every read, as to
    // a read function's caller, or only before a read that would wait, a
    // bufferful at a time otherwise.
    bool write_before_every_read;
    // Whether the output is flushed at the return too where the core wrote
    // since the last flush, as stdio's users expect of a FILE; else it is
    // flushed only before a read that would wait, as an istream's
    // extraction flushes only what is tied to it.
    bool flush_at_the_return;
};

// What a run of the core came to: the result, how many of the bytes
// delivered since the last let-go to hand back (counted back from the end
// of them), and whether the input ended.
struct core_run {
    read_result result;
    std::uint64_t to_hand_back;
    bool at_the_end;
};

// The core's dialogue over `calls`, with `buffer` (2 bytes at least) for
// its input and a buffer of its own for the prompts: every prompt is out by
// the return, and a write or flush that fails, then or before, is the
// outcome, unless a read failed first. The built-in prompt where `prompt`
// is null.
core_run run_core(const stream_calls& calls, std::span<char> buffer, std::int32_t lower,
                  std::int32_t upper, const std::string_view* prompt) noexcept;

// An output as the adapters write it: a FILE (`file`, which is also the
// sink) or a C++ stream's buffer (`file` null). write() writes all of
// `data` and flush() flushes, each true where it did, else false with errno
// set (or 0 where the output said nothing). A write or flush that failed is
// final, whatever its errno: the C library, or the stream's buffer, may
// have dropped what it held.
struct output_side {
    bool (*write)(void* sink, std::string_view data) noexcept;
    bool (*flush)(void* sink) noexcept;
    void* sink;
    std::FILE* file;
};

// A FILE's output side, for an input that holds no lock: each write and
// flush under the FILE's lock.
bool write_file_output(void* sink, std::string_view data) noexcept;
bool flush_file_output(void* sink) noexcept;

// Writes `data` to `out`, then flushes where `flush` says so, as
// stream_calls::output asks of an output that holds no lock of the input's.
inline output_done put_to(const output_side& out, std::string_view data, bool flush) {
    return {.done = (data.empty() || out.write(out.sink, data)) && (!flush || out.flush(out.sink)),
            .let_go = false,
            .busy = false};
}

inline output_side file_output(std::FILE* out) {
    return {.write = write_file_output, .flush = flush_file_output, .sink = out, .file = out};
}

// Why a FILE cannot be written: wide-oriented (a refusal), or with its error
// indicator set (write_failed, EIO); outcome::number where it can.
read_failure unusable_output(std::FILE* out) noexcept;

// What a call with a FILE for its input came to: besides the result,
// whether the input's end was met, whether an accepted number's last digit
// lies right behind the FILE's read pointer, and whether the call still
// holds the FILE's lock, which release_input() lets go.
struct file_read {
    read_result result;
    bool at_the_end;
    bool last_digit_in_place;
    bool locked;
};

// The dialogue on the FILE `in`, as parity/reader.h says, with `out` for its
// output; `prompt` is the built-in one where null. A refusal where `out` is
// a FILE that is wide-oriented, as `in` may not be either. `in` is left
// locked, for the caller to finish with it before another thread reads.
file_read read_from_file(std::FILE* in, const output_side& out, std::int32_t lower,
                         std::int32_t upper, const std::string_view* prompt) noexcept;

void release_input(std::FILE* in, const file_read& read) noexcept;

// Moves the read pointer back over the last byte consumed, which lies right
// behind it where file_read::last_digit_in_place says so, or where
// number_in_file() took a number: only where the FILE is read in place.
void unread_last(std::FILE* file) noexcept;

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
