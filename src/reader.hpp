#pragma once

// The dialogue on standard input and output, for main().

#include <cstdint>
#include <string_view>

// Outside the namespace: this is the one call between main() and the
// reader, under the name the program has always given it; the namespace
// holds what it is built of.
//
// Asks on standard output for a whole number within [lower, upper] until
// standard input gives one, and returns it. Input read ahead is handed back
// to a seekable standard input when the dialogue ends. At the end of the
// input, or when it cannot be read, it closes the prompt's line and ends the
// process with status 1; at a failed write it says why on standard error
// and does the same, or the write's signal ends it. So it returns only a
// number within the bounds.
std::int32_t read_valid_int(std::int32_t lower, std::int32_t upper);

namespace parity {

// Writes `text` to standard output at once; if that fails, says why on
// standard error and ends the process with status 1.
void write_stdout(std::string_view text);

// Closes standard output, which reports a write that failed late, and ends
// the process with `status` if that went well; otherwise says why on
// standard error and ends it with status 1.
[[noreturn]] void exit_closing_stdout(int status);

}  // namespace parity
