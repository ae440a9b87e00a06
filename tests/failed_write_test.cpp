// The built program at a write that fails: a full disk, a closed or refused
// output, a reader that goes away, a file-size limit. It stops at once,
// however much input is still to come, says why in one line and exits with
// status 1, or dies by SIGPIPE or SIGXFSZ where the parent left them to act;
// an input file is first handed back, so that its next reader starts at the
// number or line the dialogue did not finish with.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "case_table.hpp"
#include "child_process.hpp"
#include "program_under_test.hpp"
#include "prompt_text.hpp"
#include "temporary_file.hpp"

namespace parity::tests {

// A file of the test's own that standard output is opened on.
const stream_setup a_fresh_file = stream_setup::file("");
const stream_setup a_pipe{};

const stream_setup full_device = stream_setup::file("/dev/full");

// A memory file sealed against writing refuses every write with EPERM.
stream_setup sealed_file() {
    static const int fd = [] {
        const int sealed = memfd_create("sealed", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        fcntl(sealed, F_ADD_SEALS, F_SEAL_WRITE);
        return sealed;
    }();
    return stream_setup::descriptor(fd);
}

struct failed_write_case {
    const char* name;
    std::string input;
    bool input_is_a_file;  // or a pipe, fed as `then` says
    stream_setup out;      // a pipe unless said otherwise
    std::string message;   // on standard error
    int signal = 0;        // 0: the program ends with status 1
    after_input then = after_input::close;
    std::size_t output_limit = std::string::npos;  // the pipe's reader stops after so many bytes
    std::optional<rlim_t> file_size{};             // the output file's limit
    std::vector<int> ignored_signals{};
    std::vector<int> blocked_signals{};
    // What the next reader of an input file gets: unless given here, a
    // later number's line end and all after it.
    std::optional<std::string> next_reader_gets{};
};

class failed_write : public testing::TestWithParam<failed_write_case> {};

// `next_reader_gets` starts at the line end of a number, the one before the
// first prompt of those whose write failed: `contents` holds lines of six
// bytes, and no read ends at a line end, so the input was handed back, and
// the white space after that number was not consumed.
void expect_a_later_line_end(const std::string& contents, const std::string& next_reader_gets) {
    EXPECT_TRUE(contents.ends_with(next_reader_gets));
    EXPECT_LT(next_reader_gets.size(), contents.size());
    EXPECT_EQ(next_reader_gets.size() % 6, 1U) << next_reader_gets.size() << " bytes left";
    EXPECT_TRUE(next_reader_gets.starts_with("\n"));
}

// How the program is started for `c`: its input from `input_fd` or a pipe,
// its output to `output` where a file of the test's own is asked for.
run_options options_for(const failed_write_case& c, int input_fd, const temporary_file& output) {
    run_options options;
    if (c.input_is_a_file) {
        options.in = stream_setup::descriptor(input_fd);
    } else {
        options.input = c.input;
        options.then = c.then;
    }
    const bool fresh_file = c.out.how == stream_setup::kind::file && c.out.path.empty();
    options.out = fresh_file ? stream_setup::file(output.path) : c.out;
    options.output_limit = c.output_limit;
    if (c.file_size) {
        options.limits = {{RLIMIT_FSIZE, *c.file_size}};
    }
    options.ignored_signals = c.ignored_signals;
    options.blocked_signals = c.blocked_signals;
    return options;
}

TEST_P(failed_write, stops_the_dialogue_at_once) {
    const failed_write_case& c = GetParam();
    if (const std::optional<std::string> missing = unavailable(c.out)) {
        GTEST_SKIP() << *missing;
    }
    if (c.file_size && wrapper_writes_files()) {
        GTEST_SKIP() << "the file-size limit would bind the files the wrapper writes before the "
                        "program starts";
    }
    const temporary_file input(c.input);
    const temporary_file output("");
    const int fd = open(input.path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const run_result run =
        run_program(parity, options_for(c, fd, output), std::chrono::seconds{20});

    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.signal, c.signal);
    EXPECT_EQ(run.status, c.signal == 0 ? std::optional<int>{1} : std::nullopt);
    EXPECT_EQ(run.err, c.message);
    if (c.file_size) {
        const auto room = static_cast<std::size_t>(*c.file_size);
        EXPECT_EQ(output.contents(), prompts(room / prompt.size() + 1).substr(0, room));
    }
    const std::string next_reader_gets = read_rest(fd);
    close(fd);
    if (!c.input_is_a_file) {
        return;
    }
    if (c.next_reader_gets) {
        EXPECT_EQ(next_reader_gets, *c.next_reader_gets);
    } else {
        expect_a_later_line_end(c.input, next_reader_gets);
    }
}

const std::string disk_full = write_error("No space left on device");
const std::string file_full = write_error("File too large");
// Lines of a rejected number, six bytes each, far more than one read takes.
const std::string numbers = repeated("15000\n", 100'000);
const std::string long_text(100'000, 'a');
const std::size_t three_prompts = 3 * prompt.size();

// clang-format off
INSTANTIATE_TEST_SUITE_P(full_or_refused, failed_write, testing::Values(
    failed_write_case{.name = "full_device", .input = "7\n", .input_is_a_file = false,
                      .out = full_device, .message = disk_full},
    failed_write_case{.name = "full_device_at_end_of_input", .input = "", .input_is_a_file = false,
                      .out = full_device, .message = disk_full},
    failed_write_case{.name = "full_device_after_many_prompts",
                      .input = repeated("150\n", 10'000) + "8\n", .input_is_a_file = false,
                      .out = full_device, .message = disk_full},
    failed_write_case{.name = "full_device_with_endless_input", .input = "150\n",
                      .input_is_a_file = false, .out = full_device, .message = disk_full,
                      .then = after_input::repeat},
    failed_write_case{.name = "full_device_with_input_held_open", .input = "",
                      .input_is_a_file = false, .out = full_device, .message = disk_full,
                      .then = after_input::hold_open},
    failed_write_case{.name = "full_device_hand_back_gives_all_of_a_file", .input = "150\n7\nrest\n",
                      .input_is_a_file = true, .out = full_device, .message = disk_full,
                      .next_reader_gets = "150\n7\nrest\n"},
    failed_write_case{.name = "closed", .input = "7\n", .input_is_a_file = false,
                      .out = stream_setup::closed(),
                      .message = write_error("Bad file descriptor")},
    failed_write_case{.name = "every_write_refused", .input = "150\n", .input_is_a_file = false,
                      .out = sealed_file(),
                      .message = write_error("Operation not permitted"),
                      .then = after_input::repeat}),
    case_name{});

INSTANTIATE_TEST_SUITE_P(broken_pipe, failed_write, testing::Values(
    failed_write_case{.name = "nobody_reads", .input = "150\n7\n", .input_is_a_file = false,
                      .out = stream_setup::nobody_reads(), .message = "", .signal = SIGPIPE},
    failed_write_case{.name = "nobody_reads_with_sigpipe_ignored", .input = "150\n",
                      .input_is_a_file = false, .out = stream_setup::nobody_reads(),
                      .message = pipe_gone, .then = after_input::repeat,
                      .ignored_signals = {SIGPIPE}},
    failed_write_case{.name = "a_reader_that_stops", .input = numbers, .input_is_a_file = true,
                      .out = a_pipe, .message = "", .signal = SIGPIPE,
                      .output_limit = three_prompts},
    failed_write_case{.name = "a_reader_that_stops_with_sigpipe_ignored", .input = numbers,
                      .input_is_a_file = true, .out = a_pipe, .message = pipe_gone,
                      .output_limit = three_prompts, .ignored_signals = {SIGPIPE}},
    failed_write_case{.name = "a_reader_that_stops_with_sigpipe_blocked", .input = numbers,
                      .input_is_a_file = true, .out = a_pipe, .message = pipe_gone,
                      .output_limit = three_prompts, .blocked_signals = {SIGPIPE}}),
    case_name{});

INSTANTIATE_TEST_SUITE_P(file_size_limit, failed_write, testing::Values(
    failed_write_case{.name = "among_rejected_numbers", .input = numbers, .input_is_a_file = true,
                      .out = a_fresh_file, .message = "", .signal = SIGXFSZ, .file_size = 100},
    failed_write_case{.name = "among_rejected_numbers_ignored", .input = numbers,
                      .input_is_a_file = true, .out = a_fresh_file, .message = file_full,
                      .file_size = 100, .ignored_signals = {SIGXFSZ}},
    failed_write_case{.name = "in_a_line_of_text", .input = "150\n" + long_text + "\n7\n",
                      .input_is_a_file = true, .out = a_fresh_file, .message = file_full,
                      .file_size = prompt.size(), .ignored_signals = {SIGXFSZ},
                      .next_reader_gets = "\n" + long_text + "\n7\n"},
    failed_write_case{.name = "at_the_result_line", .input = "7\n", .input_is_a_file = false,
                      .out = a_fresh_file, .message = "", .signal = SIGXFSZ,
                      .file_size = prompt.size()},
    failed_write_case{.name = "at_the_result_line_ignored", .input = "7\n",
                      .input_is_a_file = false, .out = a_fresh_file, .message = file_full,
                      .file_size = prompt.size(), .ignored_signals = {SIGXFSZ}}),
    case_name{});
// clang-format on

// The output's reader goes away while the program waits for its answer:
// the result line meets the broken pipe.
TEST(broken_pipe_at_the_result_line, is_said) {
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

}  // namespace parity::tests
