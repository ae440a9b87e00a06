#pragma once

#if __cplusplus < 202002L
#error "<parity/reader_core.hpp> needs C++20 (-std=c++20 or later)"
#endif

// The reader's core: a dialogue that asks for a whole number within bounds
// until it gets one, over any input and output, given as a read and a write
// function (parity/descriptors.hpp has them for file descriptors). It knows
// nothing of descriptors or of the process: it never ends the process,
// writes no message and touches no signal, so that it runs in-process on any
// bytes, in reads of any size. Of POSIX it takes only the type ssize_t,
// which read(2) and write(2) return.

#include <sys/types.h>  // ssize_t

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace parity {

// The caller's input and output are a plain function and a pointer it is
// handed back, not a std::function or a virtual class: the program that uses
// them then loads no C++ runtime library.

// Fills `buffer` as read(2) does: returns how many bytes it put there, at
// most buffer.size(), 0 at the end of the input, or -1 with errno set (the
// reader clears errno before each call; -1 with errno still 0 is taken as
// EIO). EINTR and EAGAIN mean "try again": the reader calls it again at
// once. So a function that can return EAGAIN must first wait until its input
// is ready, as in poll(2), or the reader spins. It must not throw: a function
// that may does not convert to this type, so an adapter over something that
// throws catches inside, and passes the exception on once the call returned.
using read_function = ssize_t (*)(void* source, std::span<char> buffer) noexcept;

// Writes bytes from the front of `data` as write(2) does: returns how many it
// wrote, at most data.size(), or -1 with errno set, as for reading. EINTR and
// EAGAIN mean "try again": a function that can return EAGAIN must first wait
// until there is room.
using write_function = ssize_t (*)(void* sink, std::string_view data) noexcept;

// The reader's input. The caller owns the buffer; what `read` delivered into
// it and the reader has not consumed is buffer[consumed, filled). Reads fill
// all of the buffer but its last byte: the reader keeps a sentinel of its
// own after the unconsumed bytes. The buffer must hold at least 2 bytes.
struct reader_input {
    read_function read = nullptr;
    void* source = nullptr;
    std::span<char> buffer;
    std::size_t consumed = 0;
    std::size_t filled = 0;
    // How many bytes, counted back from the end of all that the reads
    // delivered, the dialogue leaves for the next reader of the input: those
    // after the accepted number; after a failed read, from the start of the
    // number or line of text it cut short, or else from just after the last
    // one the dialogue finished with; after a failed write, from the start
    // of the first attempt whose prompt that write carried, its white space
    // included, since the prompt may not have got out; nothing at the end of
    // the input. Set when read_bounded_int() returns, unless it refused the
    // call; a program hands them back to a seekable input (hand_back()). Set
    // too before each call of `read`, to what would be handed back were that
    // read to fail: what a read function must keep where it replaces the
    // bytes it delivered before.
    std::uint64_t to_hand_back = 0;
    // A read returned the end of the input or failed. No read follows it: at
    // a terminal more may come after Ctrl-D, but the user meant the end.
    bool ended = false;
    int error = 0;  // the failed read's errno; 0 at the end of the input
};

// The reader's output. The caller owns the buffer; buffer[0, gathered)
// waits to be written.
struct reader_output {
    write_function write = nullptr;
    void* sink = nullptr;
    std::span<char> buffer;
    std::size_t gathered = 0;
    // A write failed; nothing more is written.
    bool failed = false;
    int error = 0;  // its errno, or 0 if the write made no progress
};

// What a call of read_bounded_int() came to.
enum class outcome : std::uint8_t {
    number,        // a number within the bounds
    end_of_input,  // the input ended where a number was due
    read_error,    // the input could not be read (code: its errno)
    write_failed,  // a write failed (code: its errno, 0 if it made no progress)
    refused,       // a caller's error, found before anything was read or written
};

// Why no number came: what the call came to, and its errno (0 at the end of
// the input, EINVAL for a refused call). `code` holds the errno that
// reader_input::error or reader_output::error holds; the field keeps its
// name within 2.x, which callers' code uses.
struct read_failure {
    outcome what = outcome::number;
    int code = 0;

    friend constexpr bool operator==(const read_failure&, const read_failure&) = default;
};

// What read_bounded_int() returns: a number, or why none came. It shares
// these members with std::expected<std::int32_t, read_failure>: has_value()
// and operator bool, true exactly when it holds a number; `*r`, that number
// (0 if it holds none); value_or(); and error(), why none came
// ({outcome::number, 0} if one did). It has no value(), which would throw
// where no number came: nothing in it throws, and it is returned in
// registers.
class [[nodiscard]] read_result {
  public:
    constexpr read_result(std::int32_t number) noexcept  // NOLINT(google-explicit-constructor)
        : number_(number) {}
    constexpr explicit read_result(read_failure failure) noexcept : failure_(failure) {}

    [[nodiscard]] constexpr bool has_value() const noexcept {
        return failure_.what == outcome::number;
    }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    [[nodiscard]] constexpr std::int32_t operator*() const noexcept { return number_; }
    [[nodiscard]] constexpr std::int32_t value_or(std::int32_t otherwise) const noexcept {
        return has_value() ? number_ : otherwise;
    }
    [[nodiscard]] constexpr read_failure error() const noexcept { return failure_; }

    friend constexpr bool operator==(const read_result&, const read_result&) = default;

  private:
    std::int32_t number_ = 0;
    read_failure failure_{};
};

// Writes `prompt` to `out` and reads a whole number from `in`, again and
// again, until the number lies within [lower, upper]; returns it. A number
// is an optional sign and decimal digits, after any white space; one too big
// for 32 bits lies outside every pair of bounds. Text where a number is due
// is skipped with the rest of its line.
//
// Returns no number when the input ends where a number is due, when a read
// fails before a number is ended (in.ended is then set, and in.error holds
// the errno), and once a write has failed (out.failed, out.error), now or in
// an earlier call. Digits followed by the end of the input are a number;
// digits followed by a read error are not, since the number may have gone
// on. All that is gathered goes to out.write before each read of the
// input, which may wait, and before a number is returned: a prompt is out before its
// answer is taken. The input after the accepted number stays in in.buffer,
// unconsumed: a next call on the same `in` goes on from there, and so may the
// caller. A read that claims more than it was offered is a read error,
// EOVERFLOW, whose bytes are not taken; a write that claims more, a failed
// write, EOVERFLOW.
//
// Refused in every build, with outcome::refused and EINVAL, before anything
// is read, written or changed in `in` and `out`: bounds in the wrong order
// (lower above upper); a null in.read or out.write; an input buffer under 2
// bytes; `filled` not below the input buffer's size, or `consumed` past
// `filled`; `gathered` past the output buffer; the input and output buffers
// overlapping; a caller's prompt that overlaps either buffer.
read_result read_bounded_int(reader_input& in, reader_output& out, std::int32_t lower,
                             std::int32_t upper, std::string_view prompt);

// The same, with the prompt "Provide a number x between LOWER and UPPER: ".
read_result read_bounded_int(reader_input& in, reader_output& out, std::int32_t lower,
                             std::int32_t upper);

// Writes out what `out` has gathered, then `more`, waiting as `out.write`
// does; false once a write has failed, then or before. Refused, with
// out.failed set and out.error EINVAL and nothing written, where out.write
// is null or `gathered` lies past the output buffer.
bool flush(reader_output& out, std::string_view more = {});

// What the reads delivered and the reader has not consumed: the bytes right
// after the accepted number, which the caller may take as its own. Empty
// where `filled` lies past the buffer or `consumed` past `filled`.
std::string_view unconsumed(const reader_input& in);

}  // namespace parity
