#include "reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "case_name.hpp"

namespace {

constexpr std::int32_t int32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();

std::string prompts(std::int32_t lower, std::int32_t upper, int count) {
    const std::string one = "Provide a number x between " + std::to_string(lower) + " and " +
                            std::to_string(upper) + ": ";
    std::string all;
    for (int i = 0; i < count; ++i) {
        all += one;
    }
    return all;
}

std::string unread(std::streambuf& in) {
    return {std::istreambuf_iterator<char>(&in), std::istreambuf_iterator<char>()};
}

struct reader_case {
    const char* name;
    std::int32_t lower;
    std::int32_t upper;
    std::string input;
    std::optional<std::int32_t> result;  // nothing: the input ends first
    int prompts;
    std::string left_unread;

    friend void PrintTo(const reader_case& c, std::ostream* os) { *os << c.name; }
};

class reader_cases : public testing::TestWithParam<reader_case> {};

TEST_P(reader_cases, returns_the_first_number_within_bounds_after_one_prompt_an_attempt) {
    const reader_case& c = GetParam();
    std::stringbuf in(c.input);
    std::ostringstream out;

    const std::optional<std::int32_t> result = read_bounded_int(in, out, c.lower, c.upper);

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(out.str(), prompts(c.lower, c.upper, c.prompts));
    EXPECT_EQ(unread(in), c.left_unread);
}

const std::string a_million_zeros(1'000'000, '0');
const std::string a_million_nines(1'000'000, '9');

// clang-format off
INSTANTIATE_TEST_SUITE_P(numbers, reader_cases, testing::Values(
    reader_case{"lower_bound", 0, 100, "0\n", 0, 1, "\n"},
    reader_case{"upper_bound", 0, 100, "100\n", 100, 1, "\n"},
    reader_case{"below_then_within", 0, 100, "-1\n4\n", 4, 2, "\n"},
    reader_case{"above_then_upper_bound", 0, 100, "101\n100\n", 100, 2, "\n"},
    reader_case{"two_on_one_line", 0, 100, "150 7\n", 7, 2, "\n"},
    reader_case{"rejected_numbers_on_one_line", 0, 100, "-5 101 200\t3 9", 3, 4, " 9"},
    reader_case{"white_space_before", 0, 100, " \t\n\n\r\v\f 37\n", 37, 1, "\n"},
    reader_case{"letters_right_after", 0, 100, "42abc\n", 42, 1, "abc\n"},
    reader_case{"decimal_point", 0, 100, "3.9\n", 3, 1, ".9\n"},
    reader_case{"leading_zero_is_not_octal", 0, 100, "010\n", 10, 1, "\n"},
    reader_case{"plus_sign", 0, 100, "+7\n", 7, 1, "\n"},
    reader_case{"minus_zero", 0, 100, "-0\n", 0, 1, "\n"},
    reader_case{"no_hexadecimal", 0, 100, "0x1F\n", 0, 1, "x1F\n"},
    reader_case{"no_line_end_after_the_number", 0, 100, "150\n7", 7, 2, ""},
    reader_case{"single_value_range", 5, 5, "4\n6\n5\n", 5, 3, "\n"},
    reader_case{"negative_range", -10, -1, "0\n-11\n-5\n", -5, 3, "\n"},
    reader_case{"negative_range_bounds", -10, -1, "-10 -1", -10, 1, " -1"},
    reader_case{"whole_int32_range_lowest", int32_min, int32_max, "-2147483648\n", int32_min, 1, "\n"},
    reader_case{"whole_int32_range_highest", int32_min, int32_max, "2147483647\n", int32_max, 1, "\n"}),
    case_name{});

INSTANTIATE_TEST_SUITE_P(text, reader_cases, testing::Values(
    reader_case{"letters_skip_their_line", 0, 100, "abc 5\n6\n", 6, 2, "\n"},
    reader_case{"text_after_a_rejected_number", 0, 100, "150abc 4\n7\n", 7, 3, "\n"},
    reader_case{"sign_alone", 0, 100, "-\n8\n", 8, 2, "\n"},
    reader_case{"sign_before_a_blank", 0, 100, "- 5\n8\n", 8, 2, "\n"},
    reader_case{"two_signs", 0, 100, "+-3\n9\n", 9, 2, "\n"},
    reader_case{"a_line_end_stops_the_skip", 0, 100, "x\n\n\n12 y", 12, 2, " y"},
    reader_case{"control_bytes", 0, 100, std::string("\0\x01\x7f\xff\n2\n", 7), 2, 2, "\n"}),
    case_name{});

INSTANTIATE_TEST_SUITE_P(too_big, reader_cases, testing::Values(
    reader_case{"does_not_wrap_to_one", 0, 100, "4294967297\n1\n", 1, 2, "\n"},
    reader_case{"does_not_wrap_negative", 0, 100, "-4294967295\n1\n", 1, 2, "\n"},
    reader_case{"just_above_int32", int32_min, int32_max, "2147483648\n-2147483649\n0\n", 0, 3, "\n"},
    reader_case{"far_above_int64", int32_min, int32_max, "99999999999999999999999 5\n", 5, 2, "\n"},
    reader_case{"a_million_digits_are_one_number", int32_min, int32_max, a_million_nines + " 5", 5, 2, ""},
    reader_case{"leading_zeros_are_not_big", 0, 100, a_million_zeros + "42\n", 42, 1, "\n"},
    reader_case{"leading_zeros_with_a_sign", -10, -1, "-" + a_million_zeros + "7\n", -7, 1, "\n"}),
    case_name{});

INSTANTIATE_TEST_SUITE_P(end_of_input, reader_cases, testing::Values(
    reader_case{"nothing", 0, 100, "", std::nullopt, 1, ""},
    reader_case{"only_white_space", 0, 100, " \n\t\n", std::nullopt, 1, ""},
    reader_case{"after_a_rejected_number", 0, 100, "150", std::nullopt, 2, ""},
    reader_case{"after_text", 0, 100, "abc", std::nullopt, 2, ""},
    reader_case{"after_a_sign", 0, 100, "+", std::nullopt, 2, ""},
    reader_case{"after_a_rejected_line", 0, 100, "-5\n", std::nullopt, 2, ""},
    reader_case{"after_a_too_big_number", int32_min, int32_max, "2147483648", std::nullopt, 2, ""}),
    case_name{});
// clang-format on

TEST(reader_prompt, shows_the_bounds_as_plain_decimal_numbers) {
    struct bounds_case {
        std::int32_t lower;
        std::int32_t upper;
        const char* prompt;
    };
    for (const bounds_case& c : {
             bounds_case{0, 100, "Provide a number x between 0 and 100: "},
             bounds_case{-10, -1, "Provide a number x between -10 and -1: "},
             bounds_case{int32_min, int32_max,
                         "Provide a number x between -2147483648 and 2147483647: "},
         }) {
        std::stringbuf in("");
        std::ostringstream out;
        read_bounded_int(in, out, c.lower, c.upper);
        EXPECT_EQ(out.str(), c.prompt);
    }
}

// Input whose every read fails, as reading a directory does.
class failing_input : public std::streambuf {
  protected:
    int_type underflow() override { throw std::ios_base::failure("read error"); }
};

TEST(reader_errors, a_read_error_is_the_end_of_the_input) {
    failing_input in;
    std::ostringstream out;
    EXPECT_EQ(read_bounded_int(in, out, 0, 100), std::nullopt);
    EXPECT_EQ(out.str(), prompts(0, 100, 1));
}

TEST(reader_bounds, lower_above_upper_is_the_callers_error) {
    std::stringbuf in("5\n");
    std::ostringstream out;
    EXPECT_DEBUG_DEATH(read_bounded_int(in, out, 6, 5), "lower bound");
}

// Output that remembers what had been flushed, and how often it was.
class flush_recorder : public std::stringbuf {
  public:
    std::string flushed;
    int flushes = 0;

  protected:
    int sync() override {
        flushed = str();
        ++flushes;
        return 0;
    }
};

// Input that arrives a piece at a time, the way a person types a line at a
// terminal: each new piece must be waited for. At each wait it notes what had
// been flushed to the output by then.
class typed_input : public std::streambuf {
  public:
    typed_input(std::vector<std::string> pieces, const flush_recorder& output)
        : pieces_(std::move(pieces)), output_(output) {}

    std::vector<std::string> flushed_at_each_wait;

  protected:
    // Nothing more has been typed yet.
    std::streamsize showmanyc() override { return 0; }

    int_type underflow() override {
        flushed_at_each_wait.push_back(output_.flushed);
        if (next_ == pieces_.size()) {
            return traits_type::eof();
        }
        std::string& piece = pieces_[next_++];
        setg(piece.data(), piece.data(), piece.data() + piece.size());
        return traits_type::to_int_type(piece.front());
    }

  private:
    std::vector<std::string> pieces_;
    std::size_t next_ = 0;
    const flush_recorder& output_;
};

struct typing_case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<int> prompts_out_at_each_wait;

    friend void PrintTo(const typing_case& c, std::ostream* os) { *os << c.name; }
};

class reader_waits : public testing::TestWithParam<typing_case> {};

TEST_P(reader_waits, only_once_every_prompt_written_is_flushed) {
    const typing_case& c = GetParam();
    flush_recorder output;
    std::ostream out(&output);
    typed_input in(c.pieces, output);

    read_bounded_int(in, out, 0, 100);

    std::vector<std::string> expected;
    for (const int count : c.prompts_out_at_each_wait) {
        expected.push_back(prompts(0, 100, count));
    }
    EXPECT_EQ(in.flushed_at_each_wait, expected);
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

TEST(reader_flushing, does_not_flush_each_prompt_while_input_is_at_hand) {
    std::string input;
    // Enough prompts to fill several of the blocks they are gathered in.
    for (int i = 0; i < 10'000; ++i) {
        input += "150\n";
    }
    input += "7\n";
    std::stringbuf in(input);
    flush_recorder output;
    std::ostream out(&output);

    ASSERT_EQ(read_bounded_int(in, out, 0, 100), 7);

    EXPECT_EQ(output.str(), prompts(0, 100, 10'001));
    EXPECT_LE(output.flushes, 1);
}

}  // namespace
