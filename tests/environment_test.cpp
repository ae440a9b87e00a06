// The built program started as other programs, supervisors and shells start
// it: descriptors a parent left non-blocking, a small stack, signals ignored
// or blocked, a file-size limit, a reader that goes away, a file offset past
// 2 GiB, and calls that fail in ways only an interposed library can make them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "case_table.hpp"
#include "child_process.hpp"
#include "program_under_test.hpp"
#include "prompt_text.hpp"
#include "temporary_file.hpp"
#include "test_pipe.hpp"

namespace parity::tests {

constexpr auto guard = std::chrono::seconds{20};

void make_nonblocking(int fd) { ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0); }

bool is_nonblocking(int fd) { return (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

// A parent such as a Node or Python program shares its non-blocking pipe:
// the program waits for the answer all the same, and leaves the flag be.
// Options with standard input on a pipe of the test's own, left
// non-blocking as a parent may leave it.
run_options with_nonblocking_input(test_pipe& input) {
    make_nonblocking(input.read_fd);
    run_options options;
    options.in = stream_setup::descriptor(input.read_fd);
    return options;
}

// Answers 7 once the prompt is out and the program, which found the pipe
// empty, sleeps in a system call waiting for it: it says 7 is odd, and
// nothing else. A program that asked again and again, never sleeping, gets
// no answer, and the wait for its sleep runs out.
void answer_once_asleep(live_child& child, const test_pipe& input) {
    ASSERT_EQ(read_until(child.from_child, prompt), prompt);
    ASSERT_TRUE(wait_until([&] { return sleeping_call_argument(child.pid).has_value(); }))
        << "the program never slept waiting for the input";
    write_all(input.write_fd, "7\n");
    EXPECT_EQ(read_to_end(child.from_child), "x is odd\n");
    EXPECT_EQ(read_to_end(child.errors), "");
    EXPECT_EQ(wait_for_exit(child), 0);
}

TEST(nonblocking, input_the_answer_to_which_comes_later) {
    test_pipe input;
    live_child child = start_program(parity, with_nonblocking_input(input));
    answer_once_asleep(child, input);
    EXPECT_TRUE(is_nonblocking(input.read_fd));
}

TEST(nonblocking, output_to_a_reader_slower_than_the_program) {
    constexpr std::size_t rejected = 100'000;
    test_pipe output;
    make_nonblocking(output.write_fd);
    std::string received;
    std::thread slow_reader([&] {
        std::string piece(4096, '\0');
        for (ssize_t n = 0; (n = read(output.read_fd, piece.data(), piece.size())) > 0;) {
            received.append(piece.data(), static_cast<std::size_t>(n));
            std::this_thread::sleep_for(std::chrono::microseconds{200});
        }
    });
    run_options options;
    options.input = repeated("150\n", rejected) + "7\n";
    options.out = stream_setup::descriptor(output.write_fd);
    const run_result run = run_program(parity, options, std::chrono::seconds{60});
    EXPECT_TRUE(is_nonblocking(output.write_fd));
    output.close_write_fd();
    slow_reader.join();

    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(received == prompts(rejected + 1) + "x is odd\n")
        << received.size() << " bytes received";
}

// A service manager or container may set a stack limit as small as this;
// the program's buffers do not live on the stack.
TEST(small_stack, is_enough) {
    if (runs_under_a_wrapper()) {
        GTEST_SKIP() << "the limit would bind the wrapper the program runs under";
    }
    run_options options;
    options.input = "150\n7\n";
    options.limits = {{RLIMIT_STACK, 16 * 1024}};
    // The limit holds the environment too: a large one would leave the
    // program no stack, and the test would measure its caller.
    options.only_given_environment = true;
    options.environment = {"PATH=/usr/bin:/bin"};
    const run_result run = run_program(parity, options, guard);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.out, prompts(2) + "x is odd\n");
    EXPECT_EQ(run.status, 0);
}

// A pipe holds more than a read takes: what is read past the number cannot
// be handed back, but no more is read than the input buffer holds.
TEST(read_ahead, of_a_pipe_is_at_most_one_buffer) {
    constexpr std::size_t buffer = std::size_t{64} * 1024;
    const std::string rest(8 * buffer, 'r');
    test_pipe input;
    ASSERT_GE(fcntl(input.write_fd, F_SETPIPE_SZ, static_cast<int>(16 * buffer)),
              static_cast<int>(rest.size() + 2));
    write_all(input.write_fd, "7\n" + rest);
    input.close_write_fd();
    run_options options;
    options.in = stream_setup::descriptor(input.read_fd);
    const run_result run = run_program(parity, options, guard);
    EXPECT_EQ(run.status, 0);
    const std::string next_reader_gets = read_rest(input.read_fd);
    EXPECT_GE(next_reader_gets.size(), rest.size() + 1 - buffer);
    EXPECT_TRUE(rest.ends_with(next_reader_gets));
}

// On a 32-bit system too: the number stands past 2 GiB in a sparse file.
TEST(large_file, hand_back_reaches_past_two_gibibytes) {
    const temporary_file input("");
    const int fd = open(input.path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const off_t start = (off_t{1} << 31) + 5;
    const std::string text = "150\n7\nrest\n";
    ASSERT_EQ(pwrite(fd, text.data(), text.size(), start), static_cast<ssize_t>(text.size()));
    ASSERT_EQ(lseek(fd, start, SEEK_SET), start);
    run_options options;
    options.in = stream_setup::descriptor(fd);
    const run_result run = run_program(parity, options, guard);
    EXPECT_EQ(run.out, prompts(2) + "x is odd\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), start + 5);
    EXPECT_EQ(read_rest(fd), "\nrest\n");
    close(fd);
}

// The calls the program made, as the interposed library counts them.
struct call_counts {
    int reads = -1;
    int writes = -1;
    int polls = -1;
};

call_counts read_counts(const temporary_file& file) {
    call_counts counts;
    std::istringstream text(file.contents());
    std::string read_word;
    std::string write_word;
    std::string poll_word;
    text >> read_word >> counts.reads >> write_word >> counts.writes >> poll_word >> counts.polls;
    return counts;
}

// The program with the interposed library (tests/injected_faults.cpp says
// how it works), making the calls `faults` lists fail, and counting calls
// into `counts`.
void inject(run_options& options, const std::string& faults, const temporary_file& counts) {
    options.preload = INJECTED_FAULTS;
    options.environment = {"PARITY_FAULTS=" + faults, "PARITY_CALL_COUNTS=" + counts.path.string(),
                           // The sanitizers' runtime would rather be loaded first.
                           "ASAN_OPTIONS=verify_asan_link_order=0"};
}

// Where the failing call is made: on descriptors that are ready, or on one that
// never will be, where a wait in poll(2) would last for ever.
enum class readiness { ready, input_never_ready, output_never_ready };

// Calls on standard input and output that fail as the interposed library
// makes them.
struct fault_case {
    const char* name;
    std::string faults;
    std::string input;
    std::string out;
    std::string err;
    int status;
    readiness where = readiness::ready;
};

class injected_fault : public testing::TestWithParam<fault_case> {};

TEST_P(injected_fault, ends_the_dialogue_as_the_call_says) {
    const fault_case& c = GetParam();
    const temporary_file counts("");
    full_pipe output;
    run_options options;
    options.input = c.input;
    if (c.where == readiness::input_never_ready) {
        options.then = after_input::hold_open;
    }
    if (c.where == readiness::output_never_ready) {
        options.out = stream_setup::descriptor(output.write_fd);
    }
    inject(options, c.faults, counts);
    const run_result run = run_program(parity, options, guard);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
    if (c.where != readiness::ready) {
        EXPECT_EQ(read_counts(counts).polls, 0) << "waited for a descriptor that failed";
    }
}

const std::string no_progress = write_error("nothing was written");

// clang-format off
INSTANTIATE_TEST_SUITE_P(faults, injected_fault, testing::Values(
    fault_case{"a_write_that_makes_no_progress", "write=0", "7\n", "", no_progress, 1},
    fault_case{"a_write_interrupted_once", "write=EINTR", "150\n7\n", prompts(2) + "x is odd\n", "", 0},
    fault_case{"a_write_interrupted_then_no_progress", "write=EINTR write=0", "7\n", "", no_progress, 1},
    fault_case{"a_write_interrupted_at_the_end_of_input", "write=EINTR", "", prompt + "\n", "", 1},
    fault_case{"a_write_not_ready", "write=EAGAIN", "7\n", prompt + "x is odd\n", "", 0},
    fault_case{"a_read_not_ready", "read=EAGAIN", "7\n", prompt + "x is odd\n", "", 0},
    fault_case{"a_read_not_permitted", "read=EPERM", "7\n", prompt + "\n",
               read_error("Operation not permitted"), 1},
    fault_case{"a_terminal_hung_up", "read=EIO", "7\n", prompt + "\n",
               read_error("Input/output error"), 1},
    fault_case{"closing_the_output_fails", "close=EIO", "7\n", prompt + "x is odd\n",
               write_error("Input/output error"), 1},
    fault_case{"the_end_right_after_a_read_not_ready", "read=EAGAIN read=0", "7\n", prompt + "\n", "", 1},
    // The number may have gone on (150): only the end of the input ends it.
    fault_case{"a_read_error_right_after_digits", "read=pass read=EIO read=EIO", "15", prompt + "\n",
               read_error("Input/output error"), 1},
    fault_case{"a_poll_that_fails", "read=EAGAIN poll=ENOMEM", "7\n", prompt + "\n",
               read_error("Cannot allocate memory"), 1}),
    case_name{});

INSTANTIATE_TEST_SUITE_P(never_ready, injected_fault, testing::Values(
    fault_case{"a_read_error", "read=EIO", "", prompt + "\n",
               read_error("Input/output error"), 1, readiness::input_never_ready},
    fault_case{"a_read_not_permitted", "read=EPERM", "", prompt + "\n",
               read_error("Operation not permitted"), 1, readiness::input_never_ready},
    fault_case{"a_full_disk", "write=ENOSPC", "7\n", "",
               write_error("No space left on device"), 1, readiness::output_never_ready},
    fault_case{"a_broken_pipe", "write=EPIPE", "7\n", "", pipe_gone, 1, readiness::output_never_ready},
    fault_case{"a_write_error", "write=EIO", "7\n", "",
               write_error("Input/output error"), 1, readiness::output_never_ready}),
    case_name{});
// clang-format on

// A non-blocking input with nothing in it: the program sleeps in poll(2)
// until the answer comes, rather than asking again and again: one read that
// finds the pipe empty, one that takes the answer, and none between.
TEST(nonblocking, input_is_waited_for_asleep) {
    const temporary_file counts("");
    test_pipe input;
    run_options options = with_nonblocking_input(input);
    inject(options, "", counts);
    live_child child = start_program(parity, options);
    answer_once_asleep(child, input);
    EXPECT_LE(read_counts(counts).reads, 3);
}

// The writes of the program's dialogue on `rejected` lines "150\n" and then
// "7\n", read from a file in reads that fill its 64 KiB input buffer but the
// sentinel's byte: the first prompt alone, before the first read; one
// before each later read, of the prompts gathered since; one each time the
// 64 KiB output buffer has no room for one more prompt's copy (the core
// copies a prompt as a 64-byte block); the rest at the end; and the result
// line.
int writes_of_the_dialogue(std::size_t rejected) {
    constexpr std::size_t buffer_size = std::size_t{64} << 10;
    constexpr std::size_t read_size = buffer_size - 1;
    constexpr std::size_t prompt_copy = 64;
    const std::size_t prompt_size = prompt.size();
    const std::size_t line = std::string_view("150\n").size();
    int writes = 0;
    std::size_t gathered = 0;
    std::size_t read_until = 0;
    for (std::size_t attempt = 0; attempt <= rejected; ++attempt) {
        if (gathered + prompt_copy > buffer_size) {
            ++writes;
            gathered = 0;
        }
        gathered += prompt_size;
        // The bytes this attempt looks at, its line's; a read when they run
        // past what was read, with the prompts gathered written first.
        const std::size_t looked_at =
            attempt < rejected ? (attempt + 1) * line : attempt * line + 2;
        while (read_until < looked_at) {
            ++writes;
            gathered = 0;
            read_until += read_size;
        }
    }
    return writes + (gathered > 0 ? 1 : 0) + 1;
}

// While more input is at hand, the prompts go out in blocks of the output
// buffer (64 KiB), not one by one: from a file, which a read fills as far
// as it can, each write but those before a read, and the result line, takes
// a whole buffer less one prompt's copy.
TEST(prompts_at_hand, are_written_in_large_blocks) {
    constexpr std::size_t rejected = 100'000;
    const temporary_file input(repeated("150\n", rejected) + "7\n");
    const temporary_file output("");
    const temporary_file counts("");
    run_options options;
    options.in = stream_setup::file(input.path.string());
    options.out = stream_setup::file(output.path.string());
    inject(options, "", counts);
    const run_result run = run_program(parity, options, guard);
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(output.contents(), prompts(rejected + 1) + "x is odd\n");

    // Counted exactly, so that any change in how the 3.8 MB of prompts are
    // gathered shows: fewer writes would mean a block overrun, more a block
    // cut short.
    const call_counts made = read_counts(counts);
    EXPECT_EQ(made.writes, writes_of_the_dialogue(rejected));
}

// The signals blocked in a process, from /proc/PID/status.
std::uint64_t blocked_signals_of(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigBlk:")) {
            return std::stoull(line.substr(7), nullptr, 16);
        }
    }
    return 0;
}

std::uint64_t mask_of(const std::vector<int>& signals) {
    std::uint64_t mask = 0;
    for (const int signal : signals) {
        mask |= std::uint64_t{1} << (signal - 1);
    }
    return mask;
}

// While it waits at the prompt, the program holds back the signals of a
// failed write and no other: a signal a user sends ends it.
struct prompt_signal_case {
    const char* name;
    int signal;
    std::vector<int> blocked_by_the_parent;
};

class signal_at_the_prompt : public testing::TestWithParam<prompt_signal_case> {};

TEST_P(signal_at_the_prompt, ends_the_program) {
    const prompt_signal_case& c = GetParam();
    run_options options;
    options.then = after_input::hold_open;
    options.blocked_signals = c.blocked_by_the_parent;
    live_child child = start_program(parity, options);
    ASSERT_EQ(read_until(child.from_child, prompt), prompt);
    // A wrapper's or an emulator's own mask is not the program's.
    if (!runs_under_a_wrapper()) {
        std::vector<int> held = c.blocked_by_the_parent;
        held.insert(held.end(), {SIGPIPE, SIGXFSZ});
        EXPECT_EQ(blocked_signals_of(child.pid), mask_of(held));
    }
    ASSERT_EQ(kill(child.pid, c.signal), 0);
    EXPECT_EQ(wait_for_signal(child, guard), c.signal);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(signals, signal_at_the_prompt, testing::Values(
    prompt_signal_case{"interrupt", SIGINT, {}},
    prompt_signal_case{"terminate", SIGTERM, {}},
    prompt_signal_case{"interrupt_with_others_blocked", SIGINT, {SIGUSR1, SIGPIPE}},
    prompt_signal_case{"hang_up", SIGHUP, {SIGUSR2}}),
    case_name{});
// clang-format on

}  // namespace parity::tests
