// The process around the reader's library: the dialogue on standard input
// and output, descriptors 0 and 1, the signals of a failed write, the
// messages on standard error, and the process's exits. It ends the process
// in these ways, and no other:
//
//   - a number within the bounds was read: read_valid_int() returns it;
//     main() writes the result line with write_stdout_or_exit(), which ends
//     the process as a failed write below does if that line cannot be
//     written, and then ends with exit_closing_stdout(): 0, or 1 if the
//     close failed;
//   - a write failed: exit_if_a_write_signal_is_held(), by SIGPIPE or
//     SIGXFSZ where the parent left them to act, once the input is handed
//     back; else fail_writing(): status 1;
//   - the input ended or could not be read: exit_at_the_end_of_input():
//     status 1.

#include "process.hpp"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <parity/descriptors.hpp>
#include <parity/reader_core.hpp>

namespace process {
namespace {

// A broken pipe (SIGPIPE) and a file grown to its size limit (SIGXFSZ) end
// the program by their signal, as they end other tools, but not before the
// input is handed back: they are held blocked from the first write on, and
// the mask found at the start, once restored, lets a held one act. Only
// these two are added to the mask the program was started with.
sigset_t hold_write_signals() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGPIPE);
    sigaddset(&held, SIGXFSZ);
    sigset_t mask_at_start;
    sigprocmask(SIG_BLOCK, &held, &mask_at_start);
    return mask_at_start;
}

// Restores the mask found at the start: a signal held since a failed write
// then ends the process, where the parent left it to act; on an ordinary
// run, and where the parent blocked or ignored them, it returns.
void exit_if_a_write_signal_is_held(const sigset_t& mask_at_start) {
    sigprocmask(SIG_SETMASK, &mask_at_start, nullptr);
}

// Nothing is left to do if these fail too.
void report_read_error(int error) {
    static_cast<void>(std::fprintf(stderr, "parity: read error: %s\n", std::strerror(error)));
}

void report_write_error(int error) {
    static_cast<void>(std::fprintf(stderr, "parity: write error: %s\n",
                                   error != 0 ? std::strerror(error) : "nothing was written"));
}

[[noreturn]] void fail_writing(int error) {
    report_write_error(error);
    std::exit(EXIT_FAILURE);
}

// Large enough that input at hand and prompts for it each move in few calls.
constexpr std::size_t buffer_size = std::size_t{64} * 1024;

// Closes standard output, which reports a write that failed late; returns
// `status` if that went well, else says why and returns 1.
int close_stdout(int status) {
    if (close(STDOUT_FILENO) != 0) {
        report_write_error(errno);
        return EXIT_FAILURE;
    }
    return status;
}

// The input ended, which is silent, or could not be read, which is said.
[[noreturn]] void exit_at_the_end_of_input(int read_error) {
    if (read_error != 0) {
        report_read_error(read_error);
    }
    std::exit(close_stdout(EXIT_FAILURE));
}

}  // namespace

void write_stdout_or_exit(std::string_view text) {
    int fd = STDOUT_FILENO;
    parity::reader_output out{.write = parity::write_descriptor, .sink = &fd, .buffer = {}};
    if (!parity::flush(out, text)) {
        fail_writing(out.error);
    }
}

void exit_closing_stdout(int status) { std::exit(close_stdout(status)); }

}  // namespace process

std::int32_t read_valid_int(std::int32_t lower, std::int32_t upper) {
    using namespace parity;
    using namespace process;
    // Not on the stack, which may be small (a service's limit can be 16 KiB),
    // and untouched until used. Each is written before it is read.
    static std::array<char, buffer_size> in_buffer;
    static std::array<char, buffer_size> out_buffer;
    int in_fd = STDIN_FILENO;
    int out_fd = STDOUT_FILENO;
    reader_input in{.read = read_descriptor, .source = &in_fd, .buffer = in_buffer};
    reader_output out{.write = write_descriptor, .sink = &out_fd, .buffer = out_buffer};

    const sigset_t mask_at_start = hold_write_signals();
    // A number comes with every prompt written.
    const read_result number = read_bounded_int(in, out, lower, upper);
    if (!number && number.error().what != outcome::write_failed) {
        // The end of the input: the prompt's line is closed.
        flush(out, "\n");
    }
    static_cast<void>(hand_back(in_fd, in));
    exit_if_a_write_signal_is_held(mask_at_start);

    // A write that failed now, or in closing the prompt's line.
    if (out.failed) {
        fail_writing(out.error);
    }
    if (!number) {
        exit_at_the_end_of_input(number.error().code);
    }
    return *number;
}
