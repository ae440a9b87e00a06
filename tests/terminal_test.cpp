// The built program on a real pseudo-terminal, as a person sees it. Where no
// pseudo-terminal can be opened (many build chroots mount no devpts), the
// tests say so and are skipped; they carry the label "terminal".

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "case_table.hpp"
#include "child_process.hpp"
#include "program_under_test.hpp"
#include "prompt_text.hpp"

namespace parity::tests {

// The program started on a new pseudo-terminal, as a person at a terminal
// starts it, and its first prompt shown.
class terminal : public testing::Test {
  protected:
    void SetUp() override {
        if (const std::optional<std::string> missing = no_terminal()) {
            GTEST_SKIP() << *missing;
        }
        child = start_on_terminal(parity);
        ASSERT_EQ(read_until(child.from_child, prompt), prompt);
    }
    void TearDown() override {
        if (child.pid >= 0) {
            wait_for_exit(child, std::chrono::seconds{5});
        }
    }

    live_child child;
};

TEST_F(terminal, shows_the_prompt_before_anything_is_typed) {
    EXPECT_TRUE(is_running(child));

    write_all(child.to_child, "8\n");
    // The terminal echoes what is typed, and ends lines with CR LF.
    EXPECT_EQ(read_to_end(child.from_child), "8\r\nx is even\r\n");
    EXPECT_EQ(wait_for_exit(child), 0);
}

TEST_F(terminal, two_numbers_on_one_line_need_no_further_input) {
    write_all(child.to_child, "150 7\n");
    EXPECT_EQ(read_to_end(child.from_child), "150 7\r\n" + prompt + "x is odd\r\n");
    EXPECT_EQ(wait_for_exit(child), 0);
}

TEST_F(terminal, asks_again_after_each_rejected_line) {
    for (const std::string line : {"150", "abc", "-1", "4294967297"}) {
        write_all(child.to_child, line + "\n");
        const std::string echoed_line = line + "\r\n";
        EXPECT_EQ(read_until(child.from_child, prompt), echoed_line + prompt);
    }
    write_all(child.to_child, "64\n");
    EXPECT_EQ(read_to_end(child.from_child), "64\r\nx is even\r\n");
    EXPECT_EQ(wait_for_exit(child), 0);
}

// Ctrl-D at the prompt ends the input, also on a terminal that a parent
// left non-blocking, which is waited on.
struct ctrl_d_case {
    const char* name;
    bool nonblocking;
};

class terminal_at_the_prompt : public testing::TestWithParam<ctrl_d_case> {};

TEST_P(terminal_at_the_prompt, ctrl_d_closes_the_line_and_fails) {
    if (const std::optional<std::string> missing = no_terminal()) {
        GTEST_SKIP() << *missing;
    }
    live_child child = start_on_terminal(parity, GetParam().nonblocking);
    ASSERT_EQ(read_until(child.from_child, prompt), prompt);
    write_all(child.to_child, "\x04");
    EXPECT_EQ(read_to_end(child.from_child), "\r\n");
    EXPECT_EQ(wait_for_exit(child), 1);
}

INSTANTIATE_TEST_SUITE_P(end_of_input, terminal_at_the_prompt,
                         testing::Values(ctrl_d_case{.name = "blocking", .nonblocking = false},
                                         ctrl_d_case{.name = "nonblocking", .nonblocking = true}),
                         case_name{});

// What was typed before Ctrl-D is handed over by the first; the second, on
// an empty line, is the end of the input, and the last word on it.
struct unfinished_line_case {
    const char* name;
    const char* typed;
};

class terminal_end : public terminal, public testing::WithParamInterface<unfinished_line_case> {};

TEST_P(terminal_end, ctrl_d_twice_after_an_unfinished_line_ends_the_dialogue) {
    const std::string typed = GetParam().typed;
    write_all(child.to_child, typed + "\x04");
    ASSERT_EQ(read_until(child.from_child, typed), typed);
    write_all(child.to_child, "\x04");
    EXPECT_EQ(read_to_end(child.from_child, std::chrono::seconds{5}), prompt + "\r\n");
    EXPECT_EQ(wait_for_exit(child, std::chrono::seconds{5}), 1);
}

INSTANTIATE_TEST_SUITE_P(unfinished, terminal_end,
                         testing::Values(unfinished_line_case{"a_rejected_number", "150"},
                                         unfinished_line_case{"text", "abc"},
                                         unfinished_line_case{"a_sign", "+"}),
                         case_name{});

// A terminal that hangs up after "12" was handed over by Ctrl-D: a read
// error, not an end, so "12" is no number (it might have been "120"). Only
// standard input is the terminal, and SIGHUP is ignored, as under nohup.
TEST(terminal_hang_up, after_digits_handed_over_is_a_read_error) {
    if (const std::optional<std::string> missing = no_terminal()) {
        GTEST_SKIP() << *missing;
    }
    pseudo_terminal pty = open_terminal();
    run_options options;
    options.in = stream_setup::descriptor(pty.terminal);
    options.ignored_signals = {SIGHUP};
    live_child child = start_program(parity, options);
    ASSERT_EQ(read_until(child.from_child, prompt), prompt);
    // The program has taken "12" once it has read 2 bytes more than before
    // (the terminal's own count of what waits to be read lags behind), and
    // waits for more once it sleeps in a read of descriptor 0 again. Only a
    // read under way when the terminal hangs up fails (EIO); one begun after
    // it meets the end of the input.
    const std::uint64_t read_before = bytes_read_by(child.pid);
    write_all(pty.master, "12\x04");
    ASSERT_TRUE(wait_until([&] {
        return bytes_read_by(child.pid) >= read_before + 2 &&
               sleeping_call_argument(child.pid) == "0x0";
    })) << "the program never read what was typed, or never read again";
    close(pty.terminal);
    close(pty.master);
    EXPECT_EQ(read_to_end(child.from_child), "\n");
    EXPECT_EQ(read_to_end(child.errors), read_error("Input/output error"));
    EXPECT_EQ(wait_for_exit(child), 1);
}

}  // namespace parity::tests
