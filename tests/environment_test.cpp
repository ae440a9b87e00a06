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
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "case_table.hpp"
#include "child_process.hpp"
#include "prompt_text.hpp"
#include "temporary_file.hpp"

namespace parity::tests {

const std::string parity = PARITY_EXE;
const std::string prompt = prompts(1);

constexpr auto guard = std::chrono::seconds{20};

// A pipe whose ends do not reach the program unless handed to it.
struct test_pipe {
    int read_end = -1;
    int write_end = -1;

    test_pipe() {
        int ends[2] = {-1, -1};
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        read_end = ends[0];
        write_end = ends[1];
    }
    ~test_pipe() {
        close_read_end();
        close_write_end();
    }
    test_pipe(const test_pipe&) = delete;
    test_pipe& operator=(const test_pipe&) = delete;

    void close_read_end() {
        if (read_end >= 0) {
            close(read_end);
            read_end = -1;
        }
    }
    void close_write_end() {
        if (write_end >= 0) {
            close(write_end);
            write_end = -1;
        }
    }
};

void make_nonblocking(int fd) { ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0); }

bool is_nonblocking(int fd) { return (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

// A parent such as a Node or Python program shares its non-blocking pipe:
// the program waits for the answer all the same, and leaves the flag be.
TEST(nonblocking, input_the_answer_to_which_comes_later) {
    test_pipe input;
    make_nonblocking(input.read_end);
    run_options options;
    options.in = stream_setup::descriptor(input.read_end);
    live_child child = start_program(parity, options);

    ASSERT_EQ(read_until(child.from_child, prompt), prompt);
    // Time for the program to find the pipe empty; nothing depends on it.
    std::this_thread::sleep_for(std::chrono::milliseconds{200});
    write_all(input.write_end, "7\n");
    EXPECT_EQ(read_to_end(child.from_child), "x is odd\n");
    EXPECT_EQ(read_to_end(child.errors), "");
    EXPECT_EQ(wait_for_exit(child), 0);
    EXPECT_TRUE(is_nonblocking(input.read_end));
}

TEST(nonblocking, output_to_a_reader_slower_than_the_program) {
    constexpr std::size_t rejected = 100'000;
    test_pipe output;
    make_nonblocking(output.write_end);
    std::string received;
    std::thread slow_reader([&] {
        std::string piece(4096, '\0');
        for (ssize_t n = 0; (n = read(output.read_end, piece.data(), piece.size())) > 0;) {
            received.append(piece.data(), static_cast<std::size_t>(n));
            std::this_thread::sleep_for(std::chrono::microseconds{200});
        }
    });
    run_options options;
    options.input = repeated("150\n", rejected) + "7\n";
    options.out = stream_setup::descriptor(output.write_end);
    const run_result run = run_program(parity, options, std::chrono::seconds{60});
    EXPECT_TRUE(is_nonblocking(output.write_end));
    output.close_write_end();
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
    const run_result run = run_program(parity, options, guard);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.out, prompts(2) + "x is odd\n");
    EXPECT_EQ(run.status, 0);
}

// A pipe holds more than a read takes: what is read past the number cannot
// be given back, but no more is read than the input buffer holds.
TEST(read_ahead, of_a_pipe_is_at_most_one_buffer) {
    constexpr std::size_t buffer = std::size_t{64} * 1024;
    const std::string rest(8 * buffer, 'r');
    test_pipe input;
    ASSERT_GE(fcntl(input.write_end, F_SETPIPE_SZ, static_cast<int>(16 * buffer)),
              static_cast<int>(rest.size() + 2));
    write_all(input.write_end, "7\n" + rest);
    input.close_write_end();
    run_options options;
    options.in = stream_setup::descriptor(input.read_end);
    const run_result run = run_program(parity, options, guard);
    EXPECT_EQ(run.status, 0);
    const std::string left = read_rest(input.read_end);
    EXPECT_GE(left.size(), rest.size() + 1 - buffer);
    EXPECT_TRUE(rest.ends_with(left));
}

// On a 32-bit system too: the number stands past 2 GiB in a sparse file.
TEST(large_file, is_handed_back_past_two_gibibytes) {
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

// A failed write ends the dialogue, and the program, by its signal where
// the signal acts; in every case the input file is first handed back so
// that its next reader starts at the number or line the dialogue did not
// finish with.
struct stopped_case {
    const char* name;
    std::string contents;
    bool output_to_a_file;            // or a pipe, read by one who stops
    std::size_t output_limit;         // the pipe's reader stops after so many bytes
    std::optional<rlim_t> file_size;  // the output file's limit
    std::vector<int> ignored_signals;
    std::vector<int> blocked_signals;
    int signal;  // 0: the program ends with status 1
    std::string message;
    std::optional<std::string> left;  // nothing: any line start past the first
};

class stopped_dialogue : public testing::TestWithParam<stopped_case> {};

// `left` is what follows a line start of `contents`, a later one than the
// first: `contents` holds lines of six bytes, and no read ends at such a
// start, so the input was handed back.
void expect_a_later_line_start(const std::string& contents, const std::string& left) {
    EXPECT_TRUE(contents.ends_with(left));
    EXPECT_LT(left.size(), contents.size());
    EXPECT_EQ(left.size() % 6, 0U) << left.size() << " bytes left";
    EXPECT_NE(left, "");
}

TEST_P(stopped_dialogue, hands_the_input_back_first) {
    const stopped_case& c = GetParam();
    const temporary_file input(c.contents);
    const temporary_file output("");
    const int fd = open(input.path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    run_options options;
    options.in = stream_setup::descriptor(fd);
    if (c.output_to_a_file) {
        options.out = stream_setup::file(output.path);
    }
    options.output_limit = c.output_limit;
    if (c.file_size) {
        options.limits = {{RLIMIT_FSIZE, *c.file_size}};
    }
    options.ignored_signals = c.ignored_signals;
    options.blocked_signals = c.blocked_signals;
    const run_result run = run_program(parity, options, guard);

    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.signal, c.signal);
    EXPECT_EQ(run.status, c.signal == 0 ? std::optional<int>{1} : std::nullopt);
    EXPECT_EQ(run.err, c.message);
    if (c.file_size) {
        const auto room = static_cast<std::size_t>(*c.file_size);
        EXPECT_EQ(output.contents(), prompts(room / prompt.size() + 1).substr(0, room));
    }
    const std::string left = read_rest(fd);
    close(fd);
    if (c.left) {
        EXPECT_EQ(left, *c.left);
    } else {
        expect_a_later_line_start(c.contents, left);
    }
}

// Lines of a rejected number, six bytes each, far more than one read takes.
const std::string numbers = repeated("15000\n", 100'000);
const std::string long_text(100'000, 'a');
const std::string pipe_gone = "parity: write error: Broken pipe\n";
const std::string file_full = "parity: write error: File too large\n";
const std::size_t three_prompts = 3 * prompt.size();

// clang-format off
INSTANTIATE_TEST_SUITE_P(hand_back, stopped_dialogue, testing::Values(
    stopped_case{"broken_pipe", numbers, false, three_prompts, {}, {}, {}, SIGPIPE, "", {}},
    stopped_case{"broken_pipe_ignored", numbers, false, three_prompts, {}, {SIGPIPE}, {}, 0,
                 pipe_gone, {}},
    stopped_case{"broken_pipe_blocked", numbers, false, three_prompts, {}, {}, {SIGPIPE}, 0,
                 pipe_gone, {}},
    stopped_case{"file_size_limit", numbers, true, std::string::npos, 100, {}, {}, SIGXFSZ, "", {}},
    stopped_case{"file_size_limit_ignored", numbers, true, std::string::npos, 100, {SIGXFSZ}, {},
                 0, file_full, {}},
    stopped_case{"in_a_line_of_text", "150\n" + long_text + "\n7\n", true, std::string::npos,
                 prompt.size(), {SIGXFSZ}, {}, 0, file_full, long_text + "\n7\n"}),
    case_name{});
// clang-format on

// The output's reader goes away while the program waits for its answer.
TEST(broken_pipe, at_the_result_line_is_said) {
    run_options options;
    options.ignored_signals = {SIGPIPE};
    live_child child = start_program(parity, options);
    ASSERT_EQ(read_until(child.from_child, prompt), prompt);
    close(child.from_child);
    child.from_child = -1;
    write_all(child.to_child, "7\n");
    EXPECT_EQ(read_to_end(child.errors), pipe_gone);
    EXPECT_EQ(wait_for_exit(child), 1);
}

// Calls on standard input and output that fail as the interposed library
// makes them (tests/injected_faults.cpp says how).
struct fault_case {
    const char* name;
    std::string faults;
    std::string input;
    std::string out;
    std::string err;
    int status;
};

class injected_fault : public testing::TestWithParam<fault_case> {};

TEST_P(injected_fault, is_met_as_it_must_be) {
    const fault_case& c = GetParam();
    run_options options;
    options.input = c.input;
    options.preload = INJECTED_FAULTS;
    options.environment = {"PARITY_FAULTS=" + c.faults,
                           // The sanitizers' runtime would rather be loaded first.
                           "ASAN_OPTIONS=verify_asan_link_order=0"};
    const run_result run = run_program(parity, options, guard);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
}

const std::string no_progress = "parity: write error: nothing was written\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(faults, injected_fault, testing::Values(
    fault_case{"a_write_that_makes_no_progress", "write=0", "7\n", "", no_progress, 1},
    fault_case{"a_write_interrupted_once", "write=EINTR", "150\n7\n", prompts(2) + "x is odd\n", "", 0},
    fault_case{"a_write_interrupted_then_no_progress", "write=EINTR write=0", "7\n", "", no_progress, 1},
    fault_case{"a_write_interrupted_at_the_end_of_input", "write=EINTR", "", prompt + "\n", "", 1},
    fault_case{"a_write_not_ready", "write=EAGAIN", "7\n", prompt + "x is odd\n", "", 0},
    fault_case{"a_read_not_ready", "read=EAGAIN", "7\n", prompt + "x is odd\n", "", 0},
    fault_case{"a_read_refused", "read=EPERM", "7\n", prompt + "\n",
               "parity: read error: Operation not permitted\n", 1},
    fault_case{"a_terminal_hung_up", "read=EIO", "7\n", prompt + "\n",
               "parity: read error: Input/output error\n", 1},
    fault_case{"closing_the_output_fails", "close=EIO", "7\n", prompt + "x is odd\n",
               "parity: write error: Input/output error\n", 1}),
    case_name{});
// clang-format on

}  // namespace parity::tests
