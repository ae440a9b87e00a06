#pragma once

// The reader's core: the dialogue over any input and output, given as a
// read and a write function. It knows nothing of descriptors or of the
// process, and never ends it, so that it runs in-process on any bytes, in
// reads of any size.

#include <sys/types.h>  // ssize_t

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace parity {

// Fills `buffer` as read(2) does: returns how many bytes it put there, 0 at
// the end of the input, or -1 with errno set. EINTR and EAGAIN are no end:
// the reader asks again, so a function that returns EAGAIN waits for input
// before it does.
using read_function = ssize_t (*)(void* source, std::span<char> buffer);

// Takes bytes from the front of `data` as write(2) does: returns how many it
// took, or -1 with errno set. EINTR and EAGAIN are no failure: the reader
// tries again, so a function that returns EAGAIN waits for room first.
using write_function = ssize_t (*)(void* sink, std::string_view data);

// The reader's input: what `read` delivered into `buffer` and the reader has
// not consumed yet, buffer[consumed, filled). Reads fill all of the buffer
// but its last byte: the reader keeps a sentinel of its own after the
// unconsumed input. The buffer must hold at least 2 bytes.
struct reader_input {
    read_function read = nullptr;
    void* source = nullptr;
    std::span<char> buffer;
    std::size_t consumed = 0;
    std::size_t filled = 0;
    // Where what is consumed for good stops, as an index into the buffer: all
    // but a number or a line of text that a failed write cut short. It lies
    // before the buffer's start (below 0) when that began in an earlier read.
    std::int64_t settled = 0;
    // A read returned the end of the input or failed. No read follows it: at
    // a terminal more may come after Ctrl-D, but the user meant the end.
    bool exhausted = false;
    int error = 0;  // the failed read's errno; 0 at the end of the input
};

// The reader's output: buffer[0, gathered) waits to be written.
struct reader_output {
    write_function write = nullptr;
    void* sink = nullptr;
    std::span<char> buffer;
    std::size_t gathered = 0;
    // A write failed; nothing more is written.
    bool failed = false;
    int error = 0;  // its errno, or 0 if the write made no progress
};

// Writes the prompt to `out` and reads a whole number from `in`, again and
// again, until the number lies within [lower, upper]; returns it. Returns
// nothing when the input ends, or cannot be read, where a number is due, or
// once a write has failed (in.error and out.failed tell which). Text where a
// number is due is skipped with the rest of its line. Everything written is
// handed to out.write before each read of the input; the input after the
// accepted number stays in in.buffer, unconsumed.
std::optional<std::int32_t> read_bounded_int(reader_input& in, reader_output& out,
                                             std::int32_t lower, std::int32_t upper);

// Writes out what `out` has gathered, then `more`; false once a write failed.
bool flush(reader_output& out, std::string_view more = {});

// What the reads delivered and the reader has not consumed.
std::string_view unconsumed(const reader_input& in);

// What is gathered and not yet written.
std::string_view gathered(const reader_output& out);

// How much of what the reads delivered lies past what is consumed for good:
// what the input can be given back once the dialogue has ended.
std::uint64_t unsettled(const reader_input& in);

}  // namespace parity
