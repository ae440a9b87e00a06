#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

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
// not consumed yet, buffer[begin, end). Reads fill all of the buffer but its
// last byte: the reader keeps a mark of its own after the unconsumed input.
// The buffer must hold at least 2 bytes.
struct input_end {
    read_function read = nullptr;
    void* source = nullptr;
    std::span<char> buffer;
    std::size_t begin = 0;
    std::size_t end = 0;
    // Where what is consumed for good ends, as an index into the buffer: all
    // but a number or a line of text that a failed write cut short. It lies
    // before the buffer's start (below 0) when that began in an earlier read.
    std::int64_t settled = 0;
    // A read returned the end of the input or failed. No read follows it: at
    // a terminal more may come after Ctrl-D, but the user meant the end.
    bool ended = false;
    int error = 0;  // the failed read's errno; 0 at the end of the input
};

// The reader's output: buffer[0, size) is gathered and not yet written.
struct output_end {
    write_function write = nullptr;
    void* sink = nullptr;
    std::span<char> buffer;
    std::size_t size = 0;
    // A write failed; nothing more is written.
    bool failed = false;
    int error = 0;  // its errno, or 0 if the write made no progress
};

// Writes the prompt to `out` and reads a whole number from `in`, again and
// again, until the number lies within [lower, upper]; returns it. Returns
// nothing when the input ends, or cannot be read, where a number is due, or
// once a write has failed (in.error and out.failed tell which). Text where a number is
// due is skipped to the end of its line. Everything written is handed to
// out.write before each read of the input; the input after the accepted
// number stays in in.buffer, unconsumed.
std::optional<std::int32_t> read_bounded_int(input_end& in, output_end& out, std::int32_t lower,
                                             std::int32_t upper);

// How much of what the reads delivered lies past what is consumed for good:
// what the input can be given back once the dialogue has ended.
std::uint64_t unsettled(const input_end& in);

// Writes out what `out` has gathered, then `more`; false once a write failed.
bool flush(output_end& out, std::string_view more = {});

// read_bounded_int() on standard input and output. When the dialogue ends,
// the input it read ahead is handed back to a seekable standard input. At the
// end of the input it closes the prompt's line and ends the process with
// status 1; at a failed write it says why on standard error and does the
// same. So it returns only a number within the bounds.
std::int32_t read_valid_int(std::int32_t lower, std::int32_t upper);

// Writes `text` to standard output at once; if that fails, says why on
// standard error and ends the process with status 1.
void write_stdout(std::string_view text);

// Closes standard output, which reports a write that failed late. Returns
// `status` if that went well; otherwise says why on standard error and
// returns 1.
int close_stdout(int status);
