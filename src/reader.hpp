#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string_view>

// Writes the prompt to `out` and reads a whole number from `in`, again and
// again, until the number lies within [lower, upper]; returns it. Returns
// nothing when the input ends, or cannot be read, where a number is due.
// Text where a number is due is skipped to the end of its line. Input is taken
// straight from the stream buffer and stops right after the accepted number.
std::optional<std::int32_t> read_bounded_int(std::streambuf& in, std::ostream& out,
                                             std::int32_t lower, std::int32_t upper);

// read_bounded_int() on standard input and output. At the end of the input it
// closes the prompt's line and ends the process with status 1, so it returns
// only a number within the bounds.
std::int32_t read_valid_int(std::int32_t lower, std::int32_t upper);

// Writes `text` to standard output. Unlike the stream's own output functions it
// still tries after an earlier write failed, as C's stdio does, so that the
// check in close_stdout() meets the error again and can tell why. A short
// write marks the stream failed.
void write_stdout(std::string_view text);

// Makes sure that everything written to standard output got out. Returns
// `status` if it did; otherwise writes one line on standard error saying why
// and returns 1.
int close_stdout(int status);
