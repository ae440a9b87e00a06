#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "case_table.hpp"
#include "guarded_memory.hpp"
#include "prompt_text.hpp"
#include "reader_setup.hpp"
#include <parity/reader_core.hpp>

namespace parity::tests {

constexpr std::int32_t int32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();

struct reader_case {
    const char* name;
    std::int32_t lower;
    std::int32_t upper;
    std::string input;
    std::optional<std::int32_t> result;  // nothing: the input ends first
    std::size_t prompts;
    std::string next_call_gets;
};

class reader_cases : public testing::TestWithParam<reader_case> {};

TEST_P(reader_cases, returns_the_first_number_within_bounds) {
    const reader_case& c = GetParam();
    // All of the input in one read, and one byte a read, which splits every
    // number and line.
    for (const std::size_t in_size : {std::size_t{1} << 21, std::size_t{2}}) {
        SCOPED_TRACE(in_size == 2 ? "one byte a read" : "all in one read");
        reader_setup reader({{c.input}}, in_size);

        EXPECT_EQ(number_of(reader.run(c.lower, c.upper)), c.result);
        EXPECT_EQ(reader.output_text(), prompts(c.prompts, c.lower, c.upper));
        EXPECT_EQ(reader.next_call_gets(), c.next_call_gets);
    }
}

const std::string a_million_zeros(1'000'000, '0');
const std::string a_million_nines(1'000'000, '9');

// clang-format off
INSTANTIATE_TEST_SUITE_P(numbers, reader_cases, testing::Values(
    reader_case{.name = "lower_bound", .lower = 0, .upper = 100, .input = "0\n", .result = 0, .prompts = 1, .next_call_gets = "\n"},
    reader_case{.name = "upper_bound", .lower = 0, .upper = 100, .input = "100\n", .result = 100, .prompts = 1, .next_call_gets = "\n"},
    reader_case{.name = "below_then_within", .lower = 0, .upper = 100, .input = "-1\n4\n", .result = 4, .prompts = 2, .next_call_gets = "\n"},
    reader_case{.name = "above_then_upper_bound", .lower = 0, .upper = 100, .input = "101\n100\n", .result = 100, .prompts = 2, .next_call_gets = "\n"},
    reader_case{.name = "two_on_one_line", .lower = 0, .upper = 100, .input = "150 7\n", .result = 7, .prompts = 2, .next_call_gets = "\n"},
    reader_case{.name = "rejected_numbers_on_one_line", .lower = 0, .upper = 100, .input = "-5 101 200\t3 9", .result = 3, .prompts = 4, .next_call_gets = " 9"},
    reader_case{.name = "white_space_before", .lower = 0, .upper = 100, .input = " \t\n\n\r\v\f 37\n", .result = 37, .prompts = 1, .next_call_gets = "\n"},
    reader_case{.name = "letters_right_after", .lower = 0, .upper = 100, .input = "42abc\n", .result = 42, .prompts = 1, .next_call_gets = "abc\n"},
    reader_case{.name = "a_zero_byte_right_after", .lower = 0, .upper = 100, .input = std::string("42\0x", 4), .result = 42, .prompts = 1, .next_call_gets = std::string("\0x", 2)},
    reader_case{.name = "decimal_point", .lower = 0, .upper = 100, .input = "3.9\n", .result = 3, .prompts = 1, .next_call_gets = ".9\n"},
    reader_case{.name = "a_colon_is_not_a_digit", .lower = 0, .upper = 100, .input = "7:\n", .result = 7, .prompts = 1, .next_call_gets = ":\n"},
    reader_case{.name = "a_colon_then_a_slash", .lower = 0, .upper = 100, .input = "5:/\n", .result = 5, .prompts = 1, .next_call_gets = ":/\n"},
    reader_case{.name = "a_slash_is_not_a_digit", .lower = 0, .upper = 100, .input = "10/3\n", .result = 10, .prompts = 1, .next_call_gets = "/3\n"},
    reader_case{.name = "leading_zero_is_not_octal", .lower = 0, .upper = 100, .input = "010\n", .result = 10, .prompts = 1, .next_call_gets = "\n"},
    reader_case{.name = "plus_sign", .lower = 0, .upper = 100, .input = "+7\n", .result = 7, .prompts = 1, .next_call_gets = "\n"},
    reader_case{.name = "minus_zero", .lower = 0, .upper = 100, .input = "-0\n", .result = 0, .prompts = 1, .next_call_gets = "\n"},
    reader_case{.name = "no_hexadecimal", .lower = 0, .upper = 100, .input = "0x1F\n", .result = 0, .prompts = 1, .next_call_gets = "x1F\n"},
    reader_case{.name = "no_line_end_after_the_number", .lower = 0, .upper = 100, .input = "150\n7", .result = 7, .prompts = 2, .next_call_gets = ""},
    reader_case{.name = "single_value_range", .lower = 5, .upper = 5, .input = "4\n6\n5\n", .result = 5, .prompts = 3, .next_call_gets = "\n"},
    reader_case{.name = "negative_range", .lower = -10, .upper = -1, .input = "0\n-11\n-5\n", .result = -5, .prompts = 3, .next_call_gets = "\n"},
    reader_case{.name = "negative_range_bounds", .lower = -10, .upper = -1, .input = "-10 -1", .result = -10, .prompts = 1, .next_call_gets = " -1"},
    reader_case{.name = "whole_int32_range_lowest", .lower = int32_min, .upper = int32_max, .input = "-2147483648\n", .result = int32_min, .prompts = 1, .next_call_gets = "\n"},
    reader_case{.name = "whole_int32_range_highest", .lower = int32_min, .upper = int32_max, .input = "2147483647\n", .result = int32_max, .prompts = 1, .next_call_gets = "\n"}),
    case_name{});

INSTANTIATE_TEST_SUITE_P(text, reader_cases, testing::Values(
    reader_case{.name = "letters_skip_their_line", .lower = 0, .upper = 100, .input = "abc 5\n6\n", .result = 6, .prompts = 2, .next_call_gets = "\n"},
    reader_case{.name = "text_after_a_rejected_number", .lower = 0, .upper = 100, .input = "150abc 4\n7\n", .result = 7, .prompts = 3, .next_call_gets = "\n"},
    reader_case{.name = "sign_alone", .lower = 0, .upper = 100, .input = "-\n8\n", .result = 8, .prompts = 2, .next_call_gets = "\n"},
    reader_case{.name = "sign_before_a_blank", .lower = 0, .upper = 100, .input = "- 5\n8\n", .result = 8, .prompts = 2, .next_call_gets = "\n"},
    reader_case{.name = "two_signs", .lower = 0, .upper = 100, .input = "+-3\n9\n", .result = 9, .prompts = 2, .next_call_gets = "\n"},
    reader_case{.name = "a_line_end_stops_the_skip", .lower = 0, .upper = 100, .input = "x\n\n\n12 y", .result = 12, .prompts = 2, .next_call_gets = " y"},
    reader_case{.name = "control_bytes", .lower = 0, .upper = 100, .input = std::string("\0\x01\x7f\xff\n2\n", 7), .result = 2, .prompts = 2, .next_call_gets = "\n"},
    reader_case{.name = "a_zero_byte_is_text", .lower = 0, .upper = 100, .input = std::string("\0" "5\n6\n", 5), .result = 6, .prompts = 2, .next_call_gets = "\n"}),
    case_name{});

INSTANTIATE_TEST_SUITE_P(too_big, reader_cases, testing::Values(
    reader_case{.name = "does_not_wrap_to_one", .lower = 0, .upper = 100, .input = "4294967297\n1\n", .result = 1, .prompts = 2, .next_call_gets = "\n"},
    reader_case{.name = "does_not_wrap_negative", .lower = 0, .upper = 100, .input = "-4294967295\n1\n", .result = 1, .prompts = 2, .next_call_gets = "\n"},
    reader_case{.name = "just_above_int32", .lower = int32_min, .upper = int32_max, .input = "2147483648\n-2147483649\n0\n", .result = 0, .prompts = 3, .next_call_gets = "\n"},
    reader_case{.name = "far_above_int64", .lower = int32_min, .upper = int32_max, .input = "99999999999999999999999 5\n", .result = 5, .prompts = 2, .next_call_gets = "\n"},
    reader_case{.name = "a_million_digits_are_one_number", .lower = int32_min, .upper = int32_max, .input = a_million_nines + " 5", .result = 5, .prompts = 2, .next_call_gets = ""},
    reader_case{.name = "leading_zeros_are_not_big", .lower = 0, .upper = 100, .input = a_million_zeros + "42\n", .result = 42, .prompts = 1, .next_call_gets = "\n"},
    // The bytes next to the digits, ':' after '9' and '/' before '0', end a
    // long number wherever they stand among the bytes stepped over.
    reader_case{.name = "a_colon_ends_a_long_number", .lower = 0, .upper = 100, .input = std::string(100, '9') + ":" + std::string(40, '9') + "\n6\n", .result = 6, .prompts = 3, .next_call_gets = "\n"},
    reader_case{.name = "a_slash_ends_a_long_number", .lower = 0, .upper = 100, .input = std::string(77, '1') + "/" + std::string(40, '2') + "\n6\n", .result = 6, .prompts = 3, .next_call_gets = "\n"},
    reader_case{.name = "leading_zeros_with_a_sign", .lower = -10, .upper = -1, .input = "-" + a_million_zeros + "7\n", .result = -7, .prompts = 1, .next_call_gets = "\n"}),
    case_name{});

// A colon in the second, third or fourth 8-byte word of the first 32 bytes
// stepped over ends the number, and the 40 nines after it are a number of
// their own: three prompts in all.
std::vector<reader_case> colons_among_nines() {
    std::vector<reader_case> rows;
    static const std::vector<std::string> names = {"18", "25", "26", "33", "34", "50"};
    for (const std::string& name : names) {
        const auto nines = static_cast<std::size_t>(std::stoi(name));
        rows.push_back({.name = name.c_str(),
                        .lower = 0,
                        .upper = 100,
                        .input = std::string(nines, '9') + ":" + std::string(40, '9') + "\n6\n",
                        .result = 6,
                        .prompts = 3,
                        .next_call_gets = "\n"});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(nines_then_a_colon, reader_cases, testing::ValuesIn(colons_among_nines()),
                         case_name{});

// A run of `digits` nines after `offset` blanks, then `after`, in an input
// buffer of `in_size` bytes. After a blank comes a 5; other bytes are text,
// and the line they start is skipped, up to a 7. The bounds reject every run
// of nines.
testing::AssertionResult nines_end_at(guarded_memory& memory, std::size_t in_size,
                                      std::size_t offset, std::size_t digits, char after) {
    const std::string input = std::string(offset, ' ') + std::string(digits, '9') + after + " 5" +
                              std::string(40, 'x') + "\n7\n";
    reader_setup reader({{input}});
    reader.in.buffer = memory.at_end(in_size, '7');
    const bool blank = after == ' ';
    const std::optional<std::int32_t> result = number_of(reader.run(0, 8));
    if (result != (blank ? 5 : 7) || reader.output_text() != prompts(blank ? 2 : 3, 0, 8)) {
        return testing::AssertionFailure()
               << "returned " << testing::PrintToString(result) << " after "
               << reader.output_text().size() / prompts(1, 0, 8).size() << " prompts";
    }
    return testing::AssertionSuccess();
}

// A number of any length, wherever it falls among the bytes a read
// delivers, ends at the first byte that is not a digit: the bytes next to
// the digits, a letter or a blank. The input buffer ends where a page that
// faults begins, so that a look past it ends the test.
TEST(long_numbers, end_at_the_first_byte_that_is_not_a_digit) {
    guarded_memory memory(4096);
    for (const std::size_t in_size : {std::size_t{4096}, std::size_t{23}, std::size_t{64},
                                      std::size_t{65}}) {
        for (std::size_t offset = 0; offset < 8; ++offset) {
            for (std::size_t digits = 1; digits <= 140; ++digits) {
                for (const char after : std::string_view(":/a ")) {
                    ASSERT_TRUE(nines_end_at(memory, in_size, offset, digits, after))
                        << digits << " nines after " << offset << " blanks, then '" << after
                        << "', in reads of " << in_size - 1;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(end_of_input, reader_cases, testing::Values(
    reader_case{.name = "nothing", .lower = 0, .upper = 100, .input = "", .result = std::nullopt, .prompts = 1, .next_call_gets = ""},
    reader_case{.name = "only_white_space", .lower = 0, .upper = 100, .input = " \n\t\n", .result = std::nullopt, .prompts = 1, .next_call_gets = ""},
    reader_case{.name = "after_a_rejected_number", .lower = 0, .upper = 100, .input = "150", .result = std::nullopt, .prompts = 2, .next_call_gets = ""},
    reader_case{.name = "after_text", .lower = 0, .upper = 100, .input = "abc", .result = std::nullopt, .prompts = 2, .next_call_gets = ""},
    reader_case{.name = "after_a_sign", .lower = 0, .upper = 100, .input = "+", .result = std::nullopt, .prompts = 2, .next_call_gets = ""},
    reader_case{.name = "after_a_rejected_line", .lower = 0, .upper = 100, .input = "-5\n", .result = std::nullopt, .prompts = 2, .next_call_gets = ""},
    reader_case{.name = "after_a_too_big_number", .lower = int32_min, .upper = int32_max, .input = "2147483648", .result = std::nullopt, .prompts = 2, .next_call_gets = ""}),
    case_name{});
// clang-format on

struct bounds_case {
    const char* name;
    std::int32_t lower;
    std::int32_t upper;
    const char* prompt;
};

class reader_prompt : public testing::TestWithParam<bounds_case> {};

TEST_P(reader_prompt, shows_the_bounds_as_plain_decimal_numbers) {
    const bounds_case& c = GetParam();
    reader_setup reader({});
    EXPECT_EQ(reader.run(c.lower, c.upper), failure(outcome::end_of_input, 0));
    EXPECT_EQ(reader.output_text(), c.prompt);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(bounds, reader_prompt, testing::Values(
    bounds_case{"zero_and_a_hundred", 0, 100, "Provide a number x between 0 and 100: "},
    bounds_case{"one_and_two_digits", 9, 99, "Provide a number x between 9 and 99: "},
    bounds_case{"negative_and_positive", -5, 5, "Provide a number x between -5 and 5: "},
    bounds_case{"negative", -10, -1, "Provide a number x between -10 and -1: "},
    bounds_case{"seven_digits", 1000000, 2000000,
                "Provide a number x between 1000000 and 2000000: "},
    bounds_case{"the_int32_range", int32_min, int32_max,
                "Provide a number x between -2147483648 and 2147483647: "}),
    case_name{});
// clang-format on

// A prompt of the caller's own stands in place of the built-in one, byte
// for byte, whatever its length and however small the output buffer.
struct caller_prompt_case {
    const char* name;
    std::string prompt;
    std::size_t out_size;
    std::string input;
    std::optional<std::int32_t> result;
    std::size_t prompts;
};

class reader_with_a_callers_prompt : public testing::TestWithParam<caller_prompt_case> {};

TEST_P(reader_with_a_callers_prompt, writes_it_before_every_attempt) {
    const caller_prompt_case& c = GetParam();
    reader_setup reader({{c.input}}, 4096, c.out_size);
    EXPECT_EQ(number_of(read_bounded_int(reader.in, reader.out, 1, 12, c.prompt)), c.result);
    EXPECT_EQ(reader.output_text(), repeated(c.prompt, c.prompts));
}

// What the core copies for each prompt that fits it, whatever its size: a
// 64-byte block.
constexpr std::size_t prompt_copy = 64;
const std::string a_prompt_block(prompt_copy, 'r');
const std::string longer_than_the_block =
    "Which month of the year, from 1 to 12, is it where you are now? " + std::string(40, '.');

// clang-format off
INSTANTIATE_TEST_SUITE_P(prompts, reader_with_a_callers_prompt, testing::Values(
    caller_prompt_case{"short", "Month? ", 4096, "13 0 7\n", 7, 3},
    caller_prompt_case{"empty", "", 4096, "13\n7\n", 7, 2},
    caller_prompt_case{"one_byte", ">", 4096, "13\n7\n", 7, 2},
    caller_prompt_case{"three_bytes", ">> ", 4096, "13\n7\n", 7, 2},
    caller_prompt_case{"as_long_as_the_block", a_prompt_block, 4096, "13\nx\n7\n", 7, 3},
    caller_prompt_case{"longer_than_the_block", longer_than_the_block, 4096, "13\n-1\n7\n", 7, 3},
    caller_prompt_case{"longer_than_the_output_buffer", longer_than_the_block, 50, "13\n7\n", 7, 2},
    caller_prompt_case{"many_through_a_small_buffer", "Month? ", 100, repeated("0\n", 500) + "12\n", 12, 501},
    caller_prompt_case{"many_long_ones_through_a_small_buffer", longer_than_the_block, 300, repeated("0\n", 500) + "12\n", 12, 501},
    caller_prompt_case{"at_the_end_of_the_input", "Month? ", 4096, "13", std::nullopt, 2}),
    case_name{});
// clang-format on

// The reader goes on from what the caller hands in: the input a first call
// left unconsumed, or input an earlier read delivered, and never takes the
// byte after it, whatever the buffer holds there.
struct resume_case {
    const char* name;
    std::string handed_in;
    std::size_t consumed;  // of handed_in, by the caller
    char byte_after;       // what the buffer holds right after handed_in
    std::vector<read_step> steps;
    std::vector<std::optional<std::int32_t>> results;  // one a call
    std::size_t prompts;
    std::string next_call_gets;
    int reads;
};

class reader_resumes : public testing::TestWithParam<resume_case> {};

TEST_P(reader_resumes, from_what_is_handed_in_and_nothing_past_it) {
    const resume_case& c = GetParam();
    reader_setup reader(c.steps, 64);
    std::fill(reader.in_buffer.begin(), reader.in_buffer.end(), c.byte_after);
    reader.hand_in(c.handed_in, c.consumed);
    std::vector<std::optional<std::int32_t>> results;
    for (std::size_t call = 0; call < c.results.size(); ++call) {
        results.push_back(number_of(reader.run(0, 100)));
    }
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(reader.output_text(), prompts(c.prompts));
    EXPECT_EQ(reader.next_call_gets(), c.next_call_gets);
    EXPECT_EQ(reader.input.reads, c.reads);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(calls, reader_resumes, testing::Values(
    resume_case{.name = "a_second_call_takes_the_next_number", .handed_in = "", .consumed = 0, .byte_after = '7',
                .steps = {{"150 7 9\n"}}, .results = {7, 9}, .prompts = 3, .next_call_gets = "\n",
                .reads = 1},
    resume_case{.name = "a_third_call_meets_the_end", .handed_in = "", .consumed = 0, .byte_after = '7',
                .steps = {{"150 7 9\n"}}, .results = {7, 9, std::nullopt}, .prompts = 4, .next_call_gets = "",
                .reads = 2},
    resume_case{.name = "handed_in_before_a_digit", .handed_in = "42 ", .consumed = 0, .byte_after = '7',
                .steps = {}, .results = {42}, .prompts = 1, .next_call_gets = " ",
                .reads = 0},
    resume_case{.name = "a_number_handed_in_at_its_end_before_a_digit", .handed_in = "42", .consumed = 0, .byte_after = '7',
                .steps = {{" rest"}}, .results = {42}, .prompts = 1, .next_call_gets = " rest",
                .reads = 1},
    resume_case{.name = "a_number_handed_in_at_its_end_before_a_blank", .handed_in = "4", .consumed = 0, .byte_after = ' ',
                .steps = {{"2\n"}}, .results = {42}, .prompts = 1, .next_call_gets = "\n",
                .reads = 1},
    resume_case{.name = "text_handed_in_before_a_line_end", .handed_in = "abc", .consumed = 0, .byte_after = '\n',
                .steps = {{"def\n9\n"}}, .results = {9}, .prompts = 2, .next_call_gets = "\n",
                .reads = 1},
    resume_case{.name = "past_what_the_caller_consumed", .handed_in = "150 7\n", .consumed = 4, .byte_after = '7',
                .steps = {}, .results = {7}, .prompts = 1, .next_call_gets = "\n",
                .reads = 0},
    resume_case{.name = "all_of_it_consumed_by_the_caller", .handed_in = "150 7\n", .consumed = 6, .byte_after = '7',
                .steps = {{"8\n"}}, .results = {8}, .prompts = 1, .next_call_gets = "\n",
                .reads = 1}),
    case_name{});
// clang-format on

// What a read returns once the input has ended, or failed, is never asked
// for again; an interrupted read is no end.
struct read_end_case {
    const char* name;
    std::vector<read_step> steps;
    std::optional<std::int32_t> result;
    std::size_t prompts;
    int reads;
    int error = 0;  // what the reader says the failed read was
    int write_interruptions = 0;
};

class reader_at_the_end : public testing::TestWithParam<read_end_case> {};

// How a call that met the input's end, or a read error, ends.
read_result ended_with(int error) {
    return failure(error != 0 ? outcome::read_error : outcome::end_of_input, error);
}

TEST_P(reader_at_the_end, reads_no_more_once_a_read_says_so) {
    const read_end_case& c = GetParam();
    reader_setup reader(c.steps);
    reader.output.interruptions = c.write_interruptions;
    EXPECT_EQ(reader.run(0, 100), c.result ? read_result(*c.result) : ended_with(c.error));
    EXPECT_EQ(reader.output_text(), prompts(c.prompts));
    EXPECT_EQ(reader.input.reads, c.reads);
    EXPECT_EQ(reader.in.error, c.error);
    EXPECT_FALSE(reader.out.failed);
}

const read_step end_of_input{};
const read_step read_error{"", EIO};
const read_step read_not_permitted{"", EPERM};
const read_step interrupted{"", EINTR};
const read_step not_ready{"", EAGAIN};

// clang-format off
INSTANTIATE_TEST_SUITE_P(final_end, reader_at_the_end, testing::Values(
    read_end_case{.name = "at_the_prompt", .steps = {end_of_input, {"7\n"}}, .result = std::nullopt, .prompts = 1, .reads = 1},
    read_end_case{.name = "after_a_rejected_number", .steps = {{"150"}, end_of_input, {"7\n"}}, .result = std::nullopt, .prompts = 2, .reads = 2},
    read_end_case{.name = "after_text", .steps = {{"abc"}, end_of_input, {"7\n"}}, .result = std::nullopt, .prompts = 2, .reads = 2},
    read_end_case{.name = "after_a_sign", .steps = {{"+"}, end_of_input, {"7\n"}}, .result = std::nullopt, .prompts = 2, .reads = 2},
    read_end_case{.name = "after_a_number_within_bounds", .steps = {{"7"}, end_of_input, {"5\n"}}, .result = 7, .prompts = 1, .reads = 2},
    read_end_case{.name = "a_read_error", .steps = {{"150\n"}, read_error, {"7\n"}}, .result = std::nullopt,
                  .prompts = 2, .reads = 2, .error = EIO},
    // The number may have gone on: only the end of the input ends it.
    read_end_case{.name = "a_read_error_right_after_digits", .steps = {{"15"}, read_error, {"0\n"}},
                  .result = std::nullopt, .prompts = 1, .reads = 2, .error = EIO},
    read_end_case{.name = "a_read_error_right_after_a_sign", .steps = {{"+"}, read_error, {"7\n"}},
                  .result = std::nullopt, .prompts = 1, .reads = 2, .error = EIO},
    read_end_case{.name = "a_read_error_in_a_line_of_text", .steps = {{"abc"}, read_error, {"\n7\n"}},
                  .result = std::nullopt, .prompts = 1, .reads = 2, .error = EIO},
    read_end_case{.name = "a_read_not_permitted", .steps = {read_not_permitted, {"7\n"}}, .result = std::nullopt,
                  .prompts = 1, .reads = 1, .error = EPERM},
    read_end_case{.name = "an_interrupted_read_is_tried_again", .steps = {{"150\n"}, interrupted, {"7\n"}}, .result = 7, .prompts = 2, .reads = 3},
    read_end_case{.name = "an_input_not_ready_is_no_end", .steps = {{"150\n"}, not_ready, {"7\n"}}, .result = 7, .prompts = 2, .reads = 3},
    read_end_case{.name = "after_an_interrupted_write", .steps = {end_of_input, {"7\n"}}, .result = std::nullopt,
                  .prompts = 1, .reads = 1, .write_interruptions = 1}),
    case_name{});
// clang-format on

// A read that claims more than it was offered is its function's error: none
// of its bytes are taken, the input has ended as at a read error, nothing is
// left unconsumed, what it cut short is handed back as after a failed write,
// and a later call on the same input reads nothing more. Digits delivered
// before it make no number: they may have gone on.
struct overclaim_case {
    const char* name;
    std::vector<read_step> steps;
    std::size_t prompts;
    std::string next_reader_gets;
};

class reader_after_a_read_claims_too_much : public testing::TestWithParam<overclaim_case> {};

TEST_P(reader_after_a_read_claims_too_much, has_ended_with_nothing_left) {
    const overclaim_case& c = GetParam();
    reader_setup reader(c.steps, 64);

    EXPECT_EQ(reader.run(0, 100), ended_with(EOVERFLOW));
    EXPECT_EQ(reader.output_text(), prompts(c.prompts));
    EXPECT_TRUE(reader.in.ended);
    EXPECT_EQ(reader.in.error, EOVERFLOW);
    EXPECT_LE(reader.in.consumed, reader.in.filled);
    EXPECT_EQ(std::string(unconsumed(reader.in)), "");
    EXPECT_EQ(reader.next_reader_gets(), c.next_reader_gets);

    const int reads = reader.input.reads;
    EXPECT_EQ(reader.run(0, 100), ended_with(EOVERFLOW));
    EXPECT_EQ(reader.input.reads, reads);
    EXPECT_EQ(reader.in.error, EOVERFLOW);
    EXPECT_EQ(std::string(unconsumed(reader.in)), "");
}

const read_step claims_too_much{.bytes = "", .claims_too_much = true};

// clang-format off
INSTANTIATE_TEST_SUITE_P(reads, reader_after_a_read_claims_too_much, testing::Values(
    overclaim_case{.name = "at_the_first_read", .steps = {claims_too_much, {"7\n"}}, .prompts = 1,
                   .next_reader_gets = "7\n"},
    overclaim_case{.name = "after_a_rejected_number", .steps = {{"150 "}, claims_too_much, {"7\n"}}, .prompts = 2,
                   .next_reader_gets = " 7\n"},
    overclaim_case{.name = "right_after_digits", .steps = {{"15"}, claims_too_much, {"7\n"}}, .prompts = 1,
                   .next_reader_gets = "157\n"},
    overclaim_case{.name = "right_after_a_sign", .steps = {{"-"}, claims_too_much, {"7\n"}}, .prompts = 1,
                   .next_reader_gets = "-7\n"},
    overclaim_case{.name = "in_a_line_of_text", .steps = {{"abc"}, claims_too_much, {"\n7\n"}}, .prompts = 1,
                   .next_reader_gets = "abc\n7\n"}),
    case_name{});
// clang-format on

// What the dialogue hands back when it stops: a number or a line of text
// that a failed write or read cut short is handed back whole, and at the end
// of the input nothing is.
struct hand_back_case {
    const char* name;
    std::vector<read_step> steps;
    std::size_t room_in_prompts;  // of the output
    std::string next_reader_gets;
    std::size_t out_size = 4096;
    std::string handed_in{};   // input the caller hands in
    std::size_t consumed = 0;  // of it, already consumed by the caller
};

class reader_hand_back : public testing::TestWithParam<hand_back_case> {};

TEST_P(reader_hand_back, is_all_after_what_was_consumed_for_good) {
    const hand_back_case& c = GetParam();
    reader_setup reader(c.steps, 4096, c.out_size);
    reader.hand_in(c.handed_in, c.consumed);
    reader.output.room = c.room_in_prompts * prompts(1).size();
    static_cast<void>(reader.run(0, 100));
    EXPECT_EQ(reader.next_reader_gets(), c.next_reader_gets);
}

constexpr std::size_t unlimited = std::string::npos / 64;

// clang-format off
INSTANTIATE_TEST_SUITE_P(hand_back, reader_hand_back, testing::Values(
    hand_back_case{.name = "after_the_accepted_number", .steps = {{"150 7 rest"}}, .room_in_prompts = unlimited, .next_reader_gets = " rest"},
    hand_back_case{.name = "at_a_failed_write_before_any_read", .steps = {{"150\n7\n"}}, .room_in_prompts = 0, .next_reader_gets = "150\n7\n"},
    // A write that fails hands back from the start of the attempt whose prompt
    // it was, the white space after the last number too.
    hand_back_case{.name = "a_number_cut_short", .steps = {{"150\n1"}, {"0\n"}}, .room_in_prompts = 1, .next_reader_gets = "\n10\n"},
    hand_back_case{.name = "a_line_of_text_cut_short", .steps = {{"150\nab"}, {"c\n7\n"}}, .room_in_prompts = 1, .next_reader_gets = "\nabc\n7\n"},
    hand_back_case{.name = "white_space_cut_short", .steps = {{"150\n"}, {" 7\n"}}, .room_in_prompts = 1, .next_reader_gets = "\n 7\n"},
    // A read error cuts short what it stops, as a failed write does.
    hand_back_case{.name = "a_number_cut_short_by_a_read_error", .steps = {{"150\n1"}, read_error, {"0\n"}}, .room_in_prompts = unlimited, .next_reader_gets = "10\n"},
    hand_back_case{.name = "a_line_of_text_cut_short_by_a_read_error", .steps = {{"150\nab"}, read_error, {"c\n7\n"}}, .room_in_prompts = unlimited, .next_reader_gets = "abc\n7\n"},
    hand_back_case{.name = "white_space_cut_short_by_a_read_error", .steps = {{"150\n"}, read_error, {" 7\n"}}, .room_in_prompts = unlimited, .next_reader_gets = "\n 7\n"},
    // The output buffer fills as the third prompt is gathered, and the second
    // one's write fails: the second number, never asked for, is not consumed.
    hand_back_case{.name = "white_space_at_a_full_output_buffer", .steps = {{"150\n150\n150\n"}},
                   .room_in_prompts = 1, .next_reader_gets = "\n150\n150\n", .out_size = 100},
    hand_back_case{.name = "white_space_before_the_first_number", .steps = {{" \n7\n"}},
                   .room_in_prompts = 0, .next_reader_gets = " \n7\n", .out_size = 100},
    // An output buffer too small for a prompt: the first one is written at once.
    hand_back_case{.name = "nothing_the_caller_consumed", .steps = {}, .room_in_prompts = 0,
                   .next_reader_gets = "7\n", .out_size = 16, .handed_in = "150 7\n", .consumed = 4},
    hand_back_case{.name = "at_the_end_of_the_input", .steps = {{"150 abc"}}, .room_in_prompts = unlimited, .next_reader_gets = ""},
    // A write that goes well at a refill, then one that fails: the input
    // goes back to the end of the attempt that the refill found in
    // progress, wherever in it the refill came.
    hand_back_case{.name = "after_a_refill_in_white_space", .steps = {{"150\n"}, {"  +109 8\n"}}, .room_in_prompts = 2, .next_reader_gets = " 8\n"},
    hand_back_case{.name = "after_a_refill_after_a_sign", .steps = {{"-"}, {"9 8\n"}}, .room_in_prompts = 1, .next_reader_gets = " 8\n"},
    hand_back_case{.name = "after_a_refill_in_digits", .steps = {{"15"}, {"9 8\n"}}, .room_in_prompts = 1, .next_reader_gets = " 8\n"},
    hand_back_case{.name = "after_a_refill_in_text", .steps = {{"ab"}, {"c\n8\n"}}, .room_in_prompts = 1, .next_reader_gets = "8\n"},
    // Where the bytes after the refill hold what would end another part.
    hand_back_case{.name = "after_a_refill_in_text_that_holds_a_number", .steps = {{"ab"}, {" 12 c\n8\n"}}, .room_in_prompts = 1, .next_reader_gets = "8\n"},
    hand_back_case{.name = "after_a_refill_in_digits_then_a_colon", .steps = {{"15"}, {"9:\n8\n"}}, .room_in_prompts = 1, .next_reader_gets = ":\n8\n"},
    hand_back_case{.name = "after_a_refill_after_a_sign_then_a_colon", .steps = {{"-"}, {":\n8\n"}}, .room_in_prompts = 1, .next_reader_gets = "8\n"},
    hand_back_case{.name = "after_a_refill_in_white_space_then_text", .steps = {{"150\n"}, {"  #5 x\n8\n"}}, .room_in_prompts = 2, .next_reader_gets = "8\n"},
    hand_back_case{.name = "after_a_refill_in_white_space_then_a_word", .steps = {{"150\n"}, {"  x5 y\n8\n"}}, .room_in_prompts = 2, .next_reader_gets = "8\n"},
    // An output buffer of one prompt's copy, written at each prompt: the
    // write that fails is the third prompt's, and its attempt goes back.
    hand_back_case{.name = "at_a_prompt_with_room_for_one_copy", .steps = {{"150 150 150 8\n"}},
                   .room_in_prompts = 2, .next_reader_gets = " 150 8\n", .out_size = 64},
    // Input handed in, and the first write fails: all of it goes back.
    hand_back_case{.name = "all_handed_in_at_a_first_write_that_fails", .steps = {}, .room_in_prompts = 0,
                   .next_reader_gets = "7\n", .handed_in = "7\n"},
    // A write that fails right after a finished line of text hands back
    // nothing of that line, however long it is and however it was read.
    hand_back_case{.name = "after_a_finished_line_of_text", .steps = {{"abc\n"}, {"7\n"}}, .room_in_prompts = 1, .next_reader_gets = "7\n"},
    hand_back_case{.name = "after_a_line_of_one_byte", .steps = {{"x\n"}, {"7\n"}}, .room_in_prompts = 1, .next_reader_gets = "7\n"},
    hand_back_case{.name = "after_a_line_split_across_reads", .steps = {{"ab"}, {"c\n"}, {"7\n"}}, .room_in_prompts = 1, .next_reader_gets = "7\n"},
    hand_back_case{.name = "after_a_line_longer_than_the_buffer", .steps = {{std::string(65536, 'x') + "\n"}, {"7\n"}}, .room_in_prompts = 1, .next_reader_gets = "7\n"},
    hand_back_case{.name = "after_a_line_with_the_next_one_at_hand", .steps = {{"abc\n7\n"}},
                   .room_in_prompts = 1, .next_reader_gets = "7\n", .out_size = 38}),
    case_name{});
// clang-format on

// A caller's errors that would make the reader touch a byte outside its
// buffers, overwrite what it still needs, or return a number outside the
// bounds: refused in every build, before anything is read, written or
// changed. The buffers lie within larger ones, whose bytes past them must
// stay as they were.
struct caller_error_case {
    const char* name;
    std::function<void(reader_setup&)> set_up;
    std::int32_t lower = 0;
    std::int32_t upper = 100;
};

class reader_refuses : public testing::TestWithParam<caller_error_case> {};

// The reader with the built-in prompt, and with one of the caller's own.
enum class prompt_kind { built_in, callers };

read_result run_with(prompt_kind kind, reader_setup& reader, std::int32_t lower,
                     std::int32_t upper) {
    return kind == prompt_kind::built_in
               ? reader.run(lower, upper)
               : read_bounded_int(reader.in, reader.out, lower, upper, "? ");
}

const char* name_of(prompt_kind kind) {
    return kind == prompt_kind::built_in ? "the built-in prompt" : "a prompt of the caller's";
}

const read_result refused = failure(outcome::refused, EINVAL);

// The fields of both ends that a call may change, to see that it did not.
auto state_of(const reader_setup& r) {
    return std::tuple(r.in.read, r.in.source, r.in.buffer.data(), r.in.buffer.size(), r.in.consumed,
                      r.in.filled, r.in.to_hand_back, r.in.ended, r.in.error, r.out.write,
                      r.out.sink, r.out.buffer.data(), r.out.buffer.size(), r.out.gathered,
                      r.out.failed, r.out.error);
}

void expect_refused(const caller_error_case& c, prompt_kind kind) {
    SCOPED_TRACE(name_of(kind));
    reader_setup reader({{"150\n5\n"}});
    std::vector<char> input(32, 'g');
    std::vector<char> output(32, 'g');
    reader.in.buffer = std::span(input).first(16);
    reader.out.buffer = std::span(output).first(16);
    c.set_up(reader);
    const auto before = state_of(reader);

    EXPECT_EQ(run_with(kind, reader, c.lower, c.upper), refused);
    EXPECT_TRUE(state_of(reader) == before) << "the call changed the caller's structs";
    EXPECT_EQ(reader.input.reads, 0);
    EXPECT_EQ(reader.output.writes, 0);
    EXPECT_EQ(std::string(input.begin(), input.end()), std::string(32, 'g'));
    EXPECT_EQ(std::string(output.begin(), output.end()), std::string(32, 'g'));
}

TEST_P(reader_refuses, a_callers_error_in_every_build) {
    expect_refused(GetParam(), prompt_kind::built_in);
    expect_refused(GetParam(), prompt_kind::callers);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(callers, reader_refuses, testing::Values(
    caller_error_case{"a_lower_bound_above_the_upper", [](reader_setup&) {}, 10, 5},
    caller_error_case{"the_lowest_and_highest_in_the_wrong_order", [](reader_setup&) {}, int32_max, int32_min},
    caller_error_case{"no_read_function", [](reader_setup& r) { r.in.read = nullptr; }},
    caller_error_case{"no_write_function", [](reader_setup& r) { r.out.write = nullptr; }},
    caller_error_case{"an_empty_input_buffer", [](reader_setup& r) { r.in.buffer = {}; }},
    caller_error_case{"a_one_byte_input_buffer", [](reader_setup& r) { r.in.buffer = r.in.buffer.first(1); }},
    caller_error_case{"filled_to_the_buffer_size", [](reader_setup& r) { r.in.filled = 16; }},
    caller_error_case{"filled_far_past_the_buffer", [](reader_setup& r) {
                          r.in.consumed = 1000;
                          r.in.filled = 1000;
                      }},
    caller_error_case{"consumed_past_filled", [](reader_setup& r) {
                          r.in.consumed = 5;
                          r.in.filled = 3;
                      }},
    caller_error_case{"gathered_past_the_output_buffer", [](reader_setup& r) { r.out.gathered = 17; }},
    caller_error_case{"the_output_buffer_inside_the_input_buffer",
                      [](reader_setup& r) { r.out.buffer = r.in.buffer.subspan(8, 4); }},
    caller_error_case{"the_buffers_sharing_one_byte", [](reader_setup& r) {
                          r.out.buffer = std::span(r.in.buffer.data() + 15, 16);
                      }},
    caller_error_case{"one_buffer_for_both", [](reader_setup& r) { r.out.buffer = r.in.buffer; }}),
    case_name{});
// clang-format on

// A caller's prompt that lies in a buffer would be overwritten by the
// prompts gathered or the input read.
TEST(reader_refuses_a_prompt, that_lies_in_a_buffer) {
    for (const bool in_the_input : {true, false}) {
        SCOPED_TRACE(in_the_input ? "in the input buffer" : "in the output buffer");
        reader_setup reader({{"150\n5\n"}}, 64, 64);
        std::vector<char>& holder = in_the_input ? reader.in_buffer : reader.out_buffer;
        std::fill_n(holder.begin() + 60, 4, '?');
        const auto before = state_of(reader);
        EXPECT_EQ(read_bounded_int(reader.in, reader.out, 0, 100, {holder.data() + 60, 8}),
                  refused);
        EXPECT_TRUE(state_of(reader) == before);
        EXPECT_EQ(reader.input.reads + reader.output.writes, 0);
    }
}

// Buffers side by side, and a prompt right before one, share no byte.
TEST(reader_accepts, buffers_and_a_prompt_side_by_side) {
    std::vector<char> memory(200, '7');
    reader_setup reader({{"150\n5\n"}});
    reader.in.buffer = std::span(memory).subspan(2, 64);
    reader.out.buffer = std::span(memory).subspan(66, 134);
    std::copy_n("? ", 2, memory.begin());
    EXPECT_EQ(read_bounded_int(reader.in, reader.out, 0, 100, {memory.data(), 2}), 5);
    EXPECT_EQ(reader.output_text(), "? ? ");
}

// A read or write function's own error: one that claims more than it was
// offered ends the input, or fails the output, with EOVERFLOW.
ssize_t read_too_much(void* /*source*/, std::span<char> buffer) noexcept {
    return static_cast<ssize_t>(buffer.size() + 1);
}

ssize_t write_too_much(void* /*sink*/, std::string_view data) noexcept {
    return static_cast<ssize_t>(data.size() + 1);
}

TEST(reader_at_a_function_that_claims_too_much, reports_it_as_eoverflow) {
    reader_setup reading({{"5\n"}});
    reading.in.read = read_too_much;
    EXPECT_EQ(reading.run(0, 100), failure(outcome::read_error, EOVERFLOW));
    reader_setup writing({{"5\n"}});
    writing.out.write = write_too_much;
    writing.out.buffer = {};
    EXPECT_EQ(writing.run(0, 100), failure(outcome::write_failed, EOVERFLOW));
}

// The smallest calls that are no error: a range of one value, a buffer of
// 2 bytes, which reads one byte at a time.
TEST(reader_accepts, the_smallest_range_and_input_buffer) {
    for (const prompt_kind kind : {prompt_kind::built_in, prompt_kind::callers}) {
        SCOPED_TRACE(name_of(kind));
        reader_setup reader({{"4 6 5\n"}}, 2);
        EXPECT_EQ(run_with(kind, reader, 5, 5), 5);
        EXPECT_EQ(reader.input.reads, 6) << "one a byte, up to the one after the 5";
    }
}

// errno is the reader's: one left from before a call is no error of it, and
// a function that fails without setting one still failed.
TEST(reader_errno, left_from_before_is_cleared_and_none_is_eio) {
    for (const int stale : {0, EAGAIN, EINTR}) {
        SCOPED_TRACE(stale);
        reader_setup reading({{"150\n"}, {.bytes = "", .fails_silently = true}, {"7\n"}});
        errno = stale;
        EXPECT_EQ(reading.run(0, 100), ended_with(EIO));
        EXPECT_EQ(reading.input.reads, 2);

        reader_setup writing({{"7\n"}}, 4096, 0);
        writing.output.room = 0;
        writing.output.fails_silently = true;
        errno = stale;
        EXPECT_EQ(writing.run(0, 100), failure(outcome::write_failed, EIO));
        EXPECT_EQ(writing.output.writes, 1);
    }
}

// A read that returns 0 is the end, and a write that returns 0 made no
// progress, whatever errno says; and errno is cleared before each read, so
// that -1 with none after an EINTR is EIO.
ssize_t end_with_eintr(void* /*source*/, std::span<char> /*buffer*/) noexcept {
    errno = EINTR;
    return 0;
}

ssize_t no_progress_with_eintr(void* /*sink*/, std::string_view /*data*/) noexcept {
    errno = EINTR;
    return 0;
}

ssize_t interrupted_then_silent(void* source, std::span<char> /*buffer*/) noexcept {
    int& reads = *static_cast<int*>(source);
    if (reads++ == 0) {
        errno = EINTR;
    }
    return -1;
}

TEST(reader_errno, says_nothing_of_a_call_that_returned_0_and_is_cleared_before_each_read) {
    reader_setup ending({});
    ending.in.read = end_with_eintr;
    EXPECT_EQ(ending.run(0, 100), ended_with(0));

    reader_setup stalling({{"7\n"}}, 4096, 0);
    stalling.out.write = no_progress_with_eintr;
    EXPECT_EQ(stalling.run(0, 100), failure(outcome::write_failed, 0));

    int reads = 0;
    reader_setup silent({});
    silent.in.read = interrupted_then_silent;
    silent.in.source = &reads;
    EXPECT_EQ(silent.run(0, 100), ended_with(EIO));
    EXPECT_EQ(reads, 2);
}

// What a call leaves in the fields it does not return: no error after a
// number, and for a failure no number.
TEST(reader_result, holds_no_error_with_a_number_and_no_number_with_an_error) {
    reader_setup reader({{"7\n"}});
    reader.out.error = 0;
    const read_result number = reader.run(0, 100);
    EXPECT_EQ(number.error(), (read_failure{outcome::number, 0}));
    EXPECT_EQ(reader.out.error, 0);
    EXPECT_FALSE(reader.out.failed);
    EXPECT_EQ(reader.in.error, 0);

    reader_setup ended({});
    const read_result none = ended.run(1, 100);
    EXPECT_EQ(*none, 0);
    EXPECT_EQ(none.value_or(-1), -1);
    EXPECT_EQ(failure(outcome::refused, EINVAL).value_or(3), 3);
}

// Before each read, in.to_hand_back says what would be handed back were it
// to fail, as reader_core.hpp tells a read function: nothing before the
// first, and the number that the second read may go on with.
TEST(read_functions, see_what_a_failed_read_would_hand_back) {
    reader_setup reader({{"150\n1"}, {"2\n"}});
    std::vector<std::uint64_t> seen;
    reader.input.before_each_read = [&] { seen.push_back(reader.in.to_hand_back); };
    EXPECT_EQ(reader.run(0, 100), 12);
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{0, 1}));
}

// A call on an output that failed in an earlier call reads and writes
// nothing, and hands back all that is unconsumed, whatever the field held.
TEST(reader_after_a_failed_write, hands_back_all_that_is_unconsumed) {
    reader_setup reader({{"more\n"}});
    reader.hand_in("150 7\n", 4);
    reader.out.failed = true;
    reader.out.error = EPIPE;
    reader.in.to_hand_back = 99;
    EXPECT_EQ(reader.run(0, 100), failure(outcome::write_failed, EPIPE));
    EXPECT_EQ(reader.in.to_hand_back, 2U);
    EXPECT_EQ(reader.input.reads, 0);
    EXPECT_EQ(reader.output.writes, 0);
}

TEST(flush, after_a_failed_write_returns_false_and_writes_nothing) {
    reader_setup reader({{"7\n"}}, 4096, 0);
    reader.output.room = 0;
    EXPECT_EQ(reader.run(0, 100).error().what, outcome::write_failed);
    reader.output.room = std::string::npos;
    const int writes = reader.output.writes;
    EXPECT_FALSE(flush(reader.out, "more"));
    EXPECT_EQ(reader.output.writes, writes);

    // And a flush whose own write fails says so.
    reader_setup failing({});
    failing.output.room = 0;
    EXPECT_FALSE(flush(failing.out, "more"));
    EXPECT_TRUE(failing.out.failed);
}

// Spans share a byte only where both hold one: an empty output buffer or
// prompt pointing into the input buffer is no overlap, a 1-byte one is.
TEST(reader_overlap, counts_only_the_bytes_a_span_holds) {
    for (const prompt_kind kind : {prompt_kind::built_in, prompt_kind::callers}) {
        SCOPED_TRACE(name_of(kind));
        reader_setup empty_output({{"7\n"}}, 64, 0);
        empty_output.out.buffer = std::span(empty_output.in_buffer).subspan(8, 0);
        EXPECT_EQ(run_with(kind, empty_output, 0, 100), 7);

        reader_setup one_byte_output({{"7\n"}}, 64);
        one_byte_output.out.buffer = std::span(one_byte_output.in_buffer).subspan(8, 1);
        EXPECT_EQ(run_with(kind, one_byte_output, 0, 100), refused);
    }
    // A view of no byte that points into the input buffer.
    reader_setup empty_prompt({{"7\n"}}, 64);
    const std::string_view none =
        std::string_view(empty_prompt.in_buffer.data() + 8, 1).substr(0, 0);
    EXPECT_EQ(read_bounded_int(empty_prompt.in, empty_prompt.out, 0, 100, none), 7);
    reader_setup one_byte_prompt({{"7\n"}}, 64);
    EXPECT_EQ(read_bounded_int(one_byte_prompt.in, one_byte_prompt.out, 0, 100,
                               {one_byte_prompt.in_buffer.data() + 8, 1}),
              refused);
}

// Where input handed in is at hand, prompts are gathered as long as the
// output buffer has room for one more prompt's whole copy, and written
// together.
TEST(reader_batching, gathers_a_prompt_while_the_buffer_has_room_for_its_copy) {
    const std::size_t one = prompts(1).size();
    const struct {
        std::size_t out_size;
        std::vector<std::size_t> writes;
    } rows[] = {{prompt_copy, {one, one}},
                {one + prompt_copy - 1, {one, one}},
                {one + prompt_copy, {2 * one}},
                {one + prompt_copy + 1, {2 * one}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.out_size);
        reader_setup reader({}, 4096, row.out_size);
        reader.hand_in("150 7\n", 0);
        EXPECT_EQ(reader.run(0, 100), 7);
        EXPECT_TRUE(flush(reader.out));
        EXPECT_EQ(reader.output.per_write, row.writes);
    }
}

// flush() keeps the rules read_bounded_int() keeps: nothing past the output
// buffer goes out, and a missing function is no crash.
TEST(flush_refuses, what_would_write_past_the_buffer_or_call_nothing) {
    const auto refused_flush = [](const std::function<void(reader_setup&)>& set_up) {
        std::vector<char> memory(64, 'm');
        reader_setup reader({});
        reader.out.buffer = std::span(memory).first(4);
        set_up(reader);
        const bool flushed = flush(reader.out, "more");
        return !flushed && reader.out.failed && reader.out.error == EINVAL &&
               reader.output.writes == 0;
    };
    EXPECT_TRUE(refused_flush([](reader_setup& r) { r.out.gathered = 40; }));
    EXPECT_TRUE(refused_flush([](reader_setup& r) { r.out.gathered = 5; }));
    EXPECT_TRUE(refused_flush([](reader_setup& r) { r.out.write = nullptr; }));

    reader_setup whole({});
    whole.out.buffer = whole.out.buffer.first(4);
    whole.out.gathered = 4;
    EXPECT_TRUE(flush(whole.out, "more"));
    EXPECT_EQ(whole.output.written, "7777more");
}

TEST(unconsumed, is_empty_where_the_fields_lie_outside_the_buffer) {
    reader_setup reader({});
    reader.in.buffer = reader.in.buffer.first(8);
    for (const auto& [consumed, filled] : {std::pair<std::size_t, std::size_t>{3, 1},
                                           {2, 9},
                                           {std::numeric_limits<std::size_t>::max() - 1,
                                            std::numeric_limits<std::size_t>::max() - 1}}) {
        reader.in.consumed = consumed;
        reader.in.filled = filled;
        EXPECT_TRUE(unconsumed(reader.in).empty()) << consumed << ", " << filled;
    }
    reader.in.consumed = 2;
    reader.in.filled = 8;
    EXPECT_EQ(unconsumed(reader.in), "777777");
}

// A function that may throw does not convert to the function types: an
// exception could not leave the reader's state whole.
ssize_t may_throw_reading(void* source, std::span<char> buffer);
ssize_t may_throw_writing(void* sink, std::string_view data);
static_assert(!std::is_convertible_v<decltype(&may_throw_reading), read_function>);
static_assert(!std::is_convertible_v<decltype(&may_throw_writing), write_function>);
static_assert(std::is_convertible_v<decltype(&read_script), read_function>);

TEST(reader_buffer, holds_no_input_past_its_end) {
    // Digits left in the buffer by an earlier use, and none delivered.
    reader_setup reader({{"x"}});
    std::fill(reader.in_buffer.begin(), reader.in_buffer.end(), '4');
    reader.in.consumed = 2;
    reader.in.filled = 2;
    EXPECT_EQ(number_of(reader.run(0, 100)), std::nullopt);
    EXPECT_EQ(reader.output_text(), prompts(2));
}

struct typing_case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::size_t> prompts_out_at_each_read;
};

class reader_waits : public testing::TestWithParam<typing_case> {};

// Input typed a piece at a time, as at a terminal: every read waits for the
// next piece, so every prompt due must have been written before it.
TEST_P(reader_waits, only_once_every_prompt_due_is_written) {
    const typing_case& c = GetParam();
    std::vector<read_step> steps;
    for (const std::string& line : c.lines) {
        steps.push_back({line});
    }
    reader_setup reader(steps);
    std::vector<std::string> written_at_each_read;
    reader.input.before_each_read = [&] { written_at_each_read.push_back(reader.output.written); };

    static_cast<void>(reader.run(0, 100));

    std::vector<std::string> expected;
    for (const std::size_t count : c.prompts_out_at_each_read) {
        expected.push_back(prompts(count));
    }
    EXPECT_EQ(written_at_each_read, expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(typing, reader_waits, testing::Values(
    typing_case{"a_number_a_line", {"150\n", "7\n"}, {1, 2}},
    typing_case{"two_numbers_on_one_line", {"150 7\n"}, {1}},
    typing_case{"a_number_split_across_reads", {"15", "0\n", "3\n"}, {1, 1, 2}},
    typing_case{"text_then_a_number", {"abc\n", "5\n"}, {1, 2}},
    typing_case{"a_line_of_text_split_across_reads", {"ab", "c\n", "5\n"}, {1, 1, 2}},
    typing_case{"end_of_input", {"150\n"}, {1, 2}}),
    case_name{});
// clang-format on

TEST(reader_batching, writes_prompts_in_blocks_while_input_is_at_hand) {
    constexpr std::size_t rejected = 10'000;
    constexpr std::size_t block = 4096;
    reader_setup reader({{repeated("150\n", rejected) + "7\n"}}, std::size_t{1} << 20, block);

    ASSERT_EQ(reader.run(0, 100), 7);

    const std::string all = prompts(rejected + 1);
    EXPECT_EQ(reader.output_text(), all);
    // The first prompt goes out alone, before the input is read; from then on
    // a buffer goes out once it has no room for one more prompt's copy, and
    // the last with what is left.
    const std::vector<std::size_t>& per_write = reader.output.per_write;
    ASSERT_GE(per_write.size(), 2U);
    EXPECT_EQ(per_write.front(), prompts(1).size());
    for (std::size_t write = 1; write + 1 < per_write.size(); ++write) {
        EXPECT_GE(per_write[write], block - prompt_copy) << "write " << write;
    }
}

// Output that cannot take what it is given, and input that would never end:
// the reader stops at the first write that fails, and reads no more.
struct write_failure_case {
    const char* name;
    std::size_t room;  // of the output, in bytes
    int error;
    std::size_t out_size;
};

class reader_write_fails : public testing::TestWithParam<write_failure_case> {};

TEST_P(reader_write_fails, stops_the_dialogue) {
    const write_failure_case& c = GetParam();
    // More rejected numbers than a few buffers of prompts, with no end.
    std::vector<read_step> steps(1000, read_step{repeated("150\n", 100)});
    reader_setup reader(steps, 4096, c.out_size);
    reader.output.room = c.room;
    reader.output.error = c.error;
    int reads_after_the_failure = 0;
    reader.input.before_each_read = [&] {
        reads_after_the_failure += reader.output.failed ? 1 : 0;
    };

    EXPECT_EQ(reader.run(0, 100), read_result(read_failure{outcome::write_failed, c.error}));
    EXPECT_TRUE(reader.out.failed);
    EXPECT_EQ(reader.out.error, c.error);
    EXPECT_EQ(reader.output.written, prompts(2).substr(0, c.room));
    // What was read up to then; not one read after the failed write.
    EXPECT_LE(reader.input.reads, static_cast<int>(c.room / prompts(1).size() + 1));
    EXPECT_EQ(reads_after_the_failure, 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(write_errors, reader_write_fails, testing::Values(
    write_failure_case{.name = "full_at_once", .room = 0, .error = ENOSPC, .out_size = 4096},
    write_failure_case{.name = "full_after_a_prompt_and_a_half", .room = 57, .error = ENOSPC, .out_size = 4096},
    write_failure_case{.name = "no_progress", .room = 0, .error = 0, .out_size = 4096},
    write_failure_case{.name = "broken_pipe_with_no_room_to_gather", .room = 0, .error = EPIPE, .out_size = 1},
    write_failure_case{.name = "at_a_prompt_with_room_for_one_copy", .room = prompts(1).size(), .error = ENOSPC, .out_size = 64}),
    case_name{});
// clang-format on

TEST(reader_writes, go_on_after_a_short_or_interrupted_write) {
    reader_setup reader({{"150 -1 7\n"}});
    reader.output.most_per_write = 5;
    reader.output.interruptions = 2;

    EXPECT_EQ(number_of(reader.run(0, 100)), 7);
    EXPECT_TRUE(flush(reader.out));
    EXPECT_EQ(reader.output.written, prompts(3));
    EXPECT_FALSE(reader.out.failed);
}

TEST(reader_writes, prompts_go_out_whole_through_an_output_smaller_than_one) {
    reader_setup reader({{"150\n7\n"}}, 4096, 3);
    EXPECT_EQ(number_of(reader.run(0, 100)), 7);
    EXPECT_TRUE(flush(reader.out));
    EXPECT_EQ(reader.output.written, prompts(2));
}

}  // namespace parity::tests
