#pragma once

// Runs the built program as a child process, the way a shell, a pipeline, a
// supervisor or a person at a terminal would, for tests that look at what it
// really does.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace parity::tests {

// Where a standard stream of the child comes from or goes to.
struct stream_setup {
    enum class kind { pipe, file, descriptor, closed, pipe_nobody_reads };
    kind how = kind::pipe;
    std::string path{};   // for kind::file
    int open_flags = -1;  // for kind::file, if not as its stream is usually opened
    int fd = -1;          // for kind::descriptor: one of the test's own, shared with the child

    static stream_setup file(std::string p, int flags = -1) {
        return {.how = kind::file, .path = std::move(p), .open_flags = flags};
    }
    static stream_setup descriptor(int fd) { return {.how = kind::descriptor, .fd = fd}; }
    static stream_setup closed() { return {.how = kind::closed}; }
    static stream_setup nobody_reads() { return {.how = kind::pipe_nobody_reads}; }
};

// Whether the program runs under another program, such as valgrind or an
// emulator, which a limit set for the program binds too.
bool runs_under_a_wrapper();

// Whether that program is a tool, such as valgrind, that writes files of its
// own before the program starts: a file-size limit set for the program
// binds those writes too, and can end the tool first.
bool wrapper_writes_files();

// Why `setup` cannot be had on this machine (a device that a build chroot or
// another system lacks, such as /dev/full), or nothing if it can.
std::optional<std::string> unavailable(const stream_setup& setup);

// Why no pseudo-terminal can be opened here (no devpts mounted, as in many
// build chroots and containers), or nothing if one can.
std::optional<std::string> no_terminal();

// What happens to the input pipe once all of the input has gone into it.
enum class after_input {
    close,      // the child sees the end of its input
    repeat,     // the input is fed again and again, as `yes` would
    hold_open,  // nothing more comes, and the child waits for it
};

struct run_options {
    std::string input;  // fed through the pipe when stdin is one
    after_input then = after_input::close;
    stream_setup in;
    stream_setup out;
    // Standard output's pipe is closed once this many bytes came through it,
    // as `head -c` closes it.
    std::size_t output_limit = std::string::npos;
    std::vector<std::string> args;
    // What a parent passes on: variables added to the environment
    // ("NAME=value"), signals ignored or blocked, and resource limits.
    std::vector<std::string> environment;
    // Only those variables, not the test's own environment with them.
    bool only_given_environment = false;
    std::string preload;  // a library preloaded into the program (LD_PRELOAD)
    std::vector<int> ignored_signals;
    std::vector<int> blocked_signals;
    std::vector<std::pair<int, rlim_t>> limits;
};

struct run_result {
    std::string out;  // empty unless stdout is a pipe
    std::string err;
    std::optional<int> status;  // the exit status, unless a signal ended it
    int signal = 0;
    bool timed_out = false;
};

// Runs `program` to its end, feeding the input while reading its output, and
// kills it if it has not ended within `limit`.
run_result run_program(const std::string& program, const run_options& options,
                       std::chrono::seconds limit = std::chrono::seconds{120});

// A child still running, for a dialogue with it.
struct live_child {
    pid_t pid = -1;
    int to_child = -1;    // its standard input, where that is a pipe
    int from_child = -1;  // its standard output, where that is a pipe
    int errors = -1;      // its standard error, where that is a pipe of its own
};

// Starts `program` as `options` say, with pipes where they say so and its
// standard error on a pipe; the input is not fed.
live_child start_program(const std::string& program, const run_options& options = {});

// A new pseudo-terminal, both of whose sides are the test's to close: the
// master, where the test types and reads, and the terminal itself.
struct pseudo_terminal {
    int master = -1;
    int terminal = -1;
};
pseudo_terminal open_terminal();

// Starts `program` on a new pseudo-terminal: standard input, output and error
// are the terminal, left non-blocking if so asked, and to_child and
// from_child are both its master side.
live_child start_on_terminal(const std::string& program, bool nonblocking = false);

// Reads from `fd` until what has been read ends with `wanted`, the other side
// closes, or `limit` passes; returns all that was read.
std::string read_until(int fd, std::string_view wanted,
                       std::chrono::milliseconds limit = std::chrono::seconds{30});

// Reads from `fd` until the other side closes or `limit` passes.
std::string read_to_end(int fd, std::chrono::milliseconds limit = std::chrono::seconds{30});

void write_all(int fd, std::string_view text);

// Waits for the child to end; kills it if it has not ended within `limit`.
// Returns the exit status, or nothing if a signal ended it.
std::optional<int> wait_for_exit(live_child& child,
                                 std::chrono::milliseconds limit = std::chrono::seconds{30});

// Waits for the child to end, as wait_for_exit() does; returns the signal
// that ended it, or 0 if it exited.
int wait_for_signal(live_child& child, std::chrono::milliseconds limit = std::chrono::seconds{30});

// Whether the child is still running.
bool is_running(const live_child& child);

// The first argument of the system call that process `pid` sleeps in, as
// /proc/PID/stat and /proc/PID/syscall say (a descriptor, for read(2)): the
// call's number differs from one machine to another, its first argument
// does not. Nothing where the process runs, or sleeps in no call.
std::optional<std::string> sleeping_call_argument(pid_t pid);

// How many bytes process `pid` has read so far, /proc/PID/io's rchar.
std::uint64_t bytes_read_by(pid_t pid);

// Waits until `done()` holds, looking every 10 ms for up to `limit`;
// whether it came to hold.
template <class Condition>
bool wait_until(Condition done, std::chrono::milliseconds limit = std::chrono::seconds{30}) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    return true;
}

}  // namespace parity::tests
