// The built program run through pipes and files, as a script would run it:
// the whole standard output byte for byte, standard error and the exit status.

#include <fcntl.h>
#include <gtest/gtest.h>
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

// Runs the built program on prepared input and compares its output, its messages and the way it
// ended with tables of expected results. The dialogue tables send their text through this helper,
// while the tests on arguments, files, unreadable input and handing back fill in run_options
// themselves and call run_program directly. Output is compared whole, so the number of prompts
// shows what was rejected: "7" gives one prompt and a result, "150" followed by "7" gives two
// prompts and a result. The hand-back tests depend on order, as they open a descriptor before the
// run and read on from it afterwards.
run_result run_with_input(const std::string& input) {
    run_options options;
    options.input = input;
    return run_program(parity, options);
}

struct dialogue_case {
    const char* name;
    std::string input;
    // Holds one prompt for each answer the program tries to read, the last included, so "150\n7\n"
    // needs prompts(2) before its result.
    std::string output;
    // 0 once a number from 0 to 100 was accepted, 1 where the input ended first.
    int status;
};

class dialogue : public testing::TestWithParam<dialogue_case> {};

TEST_P(dialogue, writes_exactly_the_prompts_and_the_result) {
    const dialogue_case& c = GetParam();
    const run_result run = run_with_input(c.input);
    // Checked apart from the output, so that a program that hangs is not mistaken for one that
    // printed too little.
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.out, c.output);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, c.status);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(results, dialogue, testing::Values(
    dialogue_case{"zero_is_even", "0\n", prompt + "x is even\n", 0},
    dialogue_case{"hundred_is_even", "100\n", prompt + "x is even\n", 0},
    dialogue_case{"one_is_odd", "1\n", prompt + "x is odd\n", 0},
    dialogue_case{"ninety_nine_is_odd", "99\n", prompt + "x is odd\n", 0},
    dialogue_case{"fifty_is_even", "50\n", prompt + "x is even\n", 0},
    dialogue_case{"no_line_end_after_the_number", "7", prompt + "x is odd\n", 0},
    dialogue_case{"above_then_within", "150\n7\n", prompts(2) + "x is odd\n", 0},
    dialogue_case{"below_then_within", "-1\n4\n", prompts(2) + "x is even\n", 0},
    dialogue_case{"two_on_one_line", "150 7\n", prompts(2) + "x is odd\n", 0},
    dialogue_case{"white_space_first", " \t\n\n37\n", prompt + "x is odd\n", 0},
    dialogue_case{"letters_after_the_number", "42abc\n", prompt + "x is even\n", 0},
    dialogue_case{"decimal_point", "3.9\n", prompt + "x is odd\n", 0},
    dialogue_case{"a_colon_after_the_number", "7:\n", prompt + "x is odd\n", 0},
    dialogue_case{"leading_zero", "010\n", prompt + "x is even\n", 0},
    dialogue_case{"plus_sign", "+7\n", prompt + "x is odd\n", 0},
    dialogue_case{"hexadecimal_prefix", "0x1F\n", prompt + "x is even\n", 0},
    dialogue_case{"crlf_line_ends", "150\r\n9\r\n", prompts(2) + "x is odd\n", 0}),
    case_name{});

// The answer after the bad one tells the failures apart. Text taken as 0 would end "abc\n8\n"
// after one prompt, and dropping only the word "abc" would let the 3 on its line answer "x is
// odd". 4294967297 is 2^32 + 1, which cut to 32 bits would be 1 and be accepted at the first
// prompt.
INSTANTIATE_TEST_SUITE_P(bad_input, dialogue, testing::Values(
    dialogue_case{"text_is_not_zero", "abc\n8\n", prompts(2) + "x is even\n", 0},
    dialogue_case{"text_discards_its_line", "abc 3\n8\n", prompts(2) + "x is even\n", 0},
    dialogue_case{"sign_without_digits", "-\n3\n", prompts(2) + "x is odd\n", 0},
    dialogue_case{"too_big_does_not_wrap", "4294967297\n3\n", prompts(2) + "x is odd\n", 0},
    dialogue_case{"too_big_negative", "-4294967296\n3\n", prompts(2) + "x is odd\n", 0},
    dialogue_case{"a_control_byte_is_text", "\001\n3\n", prompts(2) + "x is odd\n", 0}),
    case_name{});

// At the end of input the program ends the open prompt's line with "\n" and exits with 1. A last
// answer without a line end still counts as an answer: "150" is rejected first, and only the
// second prompt meets the end.
INSTANTIATE_TEST_SUITE_P(end_of_input, dialogue, testing::Values(
    dialogue_case{"nothing", "", prompt + "\n", 1},
    dialogue_case{"only_white_space", "\n \n", prompt + "\n", 1},
    dialogue_case{"after_a_rejected_number", "150", prompts(2) + "\n", 1},
    dialogue_case{"after_a_rejected_line", "150\n", prompts(2) + "\n", 1},
    dialogue_case{"after_text", "abc", prompts(2) + "\n", 1},
    dialogue_case{"after_a_sign", "+", prompts(2) + "\n", 1}),
    case_name{});

// Size alone must not decide: a million zeros before 64 are still 64 and need one prompt, while a
// million sevens are out of range and need a second. The "-3 " case keeps 100,000 numbers on a
// single line, so its 100,001 prompts also show that a rejected number, unlike text, does not
// discard the rest of its line.
INSTANTIATE_TEST_SUITE_P(big_input, dialogue, testing::Values(
    dialogue_case{"a_million_digits", std::string(1'000'000, '7') + "\n9\n",
                  prompts(2) + "x is odd\n", 0},
    dialogue_case{"a_million_leading_zeros", std::string(1'000'000, '0') + "64\n",
                  prompt + "x is even\n", 0},
    dialogue_case{"a_line_of_a_million_letters", std::string(1'000'000, 'q') + "\n8\n",
                  prompts(2) + "x is even\n", 0},
    dialogue_case{"a_hundred_thousand_rejected_numbers", repeated("150\n", 100'000) + "7\n",
                  prompts(100'001) + "x is odd\n", 0},
    dialogue_case{"a_hundred_thousand_rejected_numbers_then_the_end", repeated("-3 ", 100'000),
                  prompts(100'001) + "\n", 1}),
    case_name{});
// clang-format on

TEST(arguments, are_ignored) {
    run_options options;
    options.input = "150\n7\n";
    // 42 would be a valid even answer, so the odd result shows that the number came from standard
    // input.
    options.args = {"--help", "-x", "42", ""};
    const run_result run = run_program(parity, options);
    EXPECT_EQ(run.out, prompts(2) + "x is odd\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

TEST(files, take_the_dialogue_as_pipes_do) {
    const temporary_file input("150\n7\n");
    const temporary_file output("");
    run_options options;
    options.in = stream_setup::file(input.path.string());
    options.out = stream_setup::file(output.path.string());
    const run_result run = run_program(parity, options);
    // Standard output went to the file, so the dialogue is read back from there and not from
    // run.out.
    EXPECT_EQ(output.contents(), prompts(2) + "x is odd\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

struct unreadable_case {
    const char* name;
    stream_setup in;
    std::string message;  // empty: none, as at the end of the input
};

class unreadable_input : public testing::TestWithParam<unreadable_case> {};

// Output and status are the same as for empty input, so only standard error tells a failed read
// from a real end, which is why /dev/null opened for reading expects no message.
TEST_P(unreadable_input, ends_like_the_end_of_input_and_says_why) {
    run_options options;
    options.in = GetParam().in;
    // The time limit ends a program that would retry a failing read forever.
    const run_result run = run_program(parity, options, std::chrono::seconds{10});
    EXPECT_EQ(run.out, prompt + "\n");
    EXPECT_EQ(run.err, GetParam().message);
    EXPECT_EQ(run.status, 1);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(read_errors, unreadable_input, testing::Values(
    unreadable_case{"closed", stream_setup::closed(), read_error("Bad file descriptor")},
    unreadable_case{"a_directory", stream_setup::file("/"), read_error("Is a directory")},
    unreadable_case{"open_for_writing_only", stream_setup::file("/dev/null", O_WRONLY),
                    read_error("Bad file descriptor")},
    unreadable_case{"empty_device", stream_setup::file("/dev/null"), ""}),
    case_name{});
// clang-format on

// A file standard input is on is left where the dialogue stopped, so that
// the next reader of it starts right after the accepted number.
struct hand_back_case {
    const char* name;
    std::string contents;
    int status;
    // For "150\n7\nrest\n" the 7 is the fifth byte, so the offset must be 5 and the rest starts
    // with the line end. It is empty where the input ran out before a number was accepted.
    std::string next_reader_gets;
};

class input_file : public testing::TestWithParam<hand_back_case> {};

TEST_P(input_file, is_left_right_after_what_the_dialogue_consumed) {
    const hand_back_case& c = GetParam();
    const temporary_file input(c.contents);
    // Opened here and passed on as a descriptor, because a second open of the same path would have
    // an offset of its own and read_rest would start at byte 0 whatever the program did.
    const int fd = open(input.path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    run_options options;
    options.in = stream_setup::descriptor(fd);
    const run_result run = run_program(parity, options, std::chrono::seconds{10});
    EXPECT_EQ(run.status, c.status);

    // The descriptor shares its offset with the one the program had.
    EXPECT_EQ(read_rest(fd), c.next_reader_gets);
    close(fd);
}

// Placed right after an accepted 7, it leaves 100,001 bytes with its line end for the next reader,
// so whatever the program read beyond the first byte has to be given back.
const std::string longer_than_a_buffer(100'000, 'a');

// clang-format off
INSTANTIATE_TEST_SUITE_P(hand_back, input_file, testing::Values(
    hand_back_case{"after_a_rejected_number", "150\n7\nrest\n", 0, "\nrest\n"},
    hand_back_case{"the_line_end_after_the_number", "7\n", 0, "\n"},
    hand_back_case{"text_longer_than_the_input_buffer", "7" + longer_than_a_buffer + "\n",
                   0, longer_than_a_buffer + "\n"},
    hand_back_case{"the_number_in_a_later_buffer", repeated("150\n", 20'000) + "7 rest", 0,
                   " rest"},
    hand_back_case{"nothing_at_the_end_after_a_rejected_number", "150\n", 1, ""},
    hand_back_case{"nothing_at_the_end_after_white_space", "150  \n\n", 1, ""}),
    case_name{});
// clang-format on

}  // namespace parity::tests
