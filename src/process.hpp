#pragma once

// The process around the reader's library: the dialogue on standard input
// and output, for main(), and the ways the process ends.

#include <cstdint>
#include <string_view>

// Outside any namespace: this is the one call between main() and the
// reader, under the name the program has always given it.
//
// Asks on standard output for a whole number within [lower, upper] until
// standard input gives one, and returns it. Input read ahead is handed back
// to a seekable standard input when the dialogue ends. At the end of the
// input, or when it cannot be read, it closes the prompt's line and ends the
// process with status 1; at a failed write it says why on standard error
// and does the same, or the write's signal ends it. So it returns only a
// number within the bounds.
std::int32_t read_valid_int(std::int32_t lower, std::int32_t upper);

// The program's own, kept out of the library's namespace.
namespace process {

// Writes `text` to standard output at once, or ends the process: where that
// fails it says why on standard error and exits with status 1, or the
// write's signal (SIGPIPE, SIGXFSZ) ends it where the parent left that to
// act.
void write_stdout_or_exit(std::string_view text);

// Closes standard output, which reports a write that failed late, and ends
// the process with `status` if that went well; otherwise says why on
// standard error and ends it with status 1.
[[noreturn]] void exit_closing_stdout(int status);

}  // namespace process
