// The reader on file descriptors, and the hand-back of what it read ahead.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "case_table.hpp"
#include "temporary_file.hpp"
#include <parity/descriptors.hpp>
#include <parity/reader_core.hpp>

namespace parity::tests {
namespace {

enum class input_kind { file, pipe };

// The dialogue on a file or a pipe that holds `contents`, then the
// hand-back: whether it says it handed back, and what the next reader of the
// same input gets.
struct hand_back_case {
    const char* name;
    input_kind kind;
    std::string contents;
    std::optional<std::int32_t> result;
    bool handed_back;
    std::string next_reader_gets;
};

class hand_back_to_a_descriptor : public testing::TestWithParam<hand_back_case> {};

TEST_P(hand_back_to_a_descriptor, sets_a_files_offset_to_where_the_dialogue_left_off) {
    const hand_back_case& c = GetParam();
    const temporary_file file(c.contents);
    std::array<int, 2> ends{-1, -1};
    int fd = -1;
    if (c.kind == input_kind::file) {
        fd = open(file.path.c_str(), O_RDONLY);
    } else {
        ASSERT_EQ(pipe(ends.data()), 0);
        ASSERT_EQ(write(ends[1], c.contents.data(), c.contents.size()),
                  static_cast<ssize_t>(c.contents.size()));
        close(ends[1]);
        fd = ends[0];
    }
    ASSERT_GE(fd, 0);
    int out_fd = open("/dev/null", O_WRONLY);
    ASSERT_GE(out_fd, 0);
    std::array<char, 4096> in_buffer{};
    std::array<char, 4096> out_buffer{};
    reader_input in{.read = read_descriptor, .source = &fd, .buffer = in_buffer};
    reader_output out{.write = write_descriptor, .sink = &out_fd, .buffer = out_buffer};

    EXPECT_EQ(read_bounded_int(in, out, 0, 100), c.result);
    EXPECT_EQ(hand_back(fd, in), c.handed_back);
    EXPECT_EQ(read_rest(fd), c.next_reader_gets);
    close(fd);
    close(out_fd);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(inputs, hand_back_to_a_descriptor, testing::Values(
    hand_back_case{"the_line_end_after_the_number", input_kind::file, "7\n", 7, true, "\n"},
    hand_back_case{"the_rest_after_the_number", input_kind::file, "150 7 rest\n", 7, true, " rest\n"},
    hand_back_case{"nothing_at_the_end_of_a_file", input_kind::file, "150\n", std::nullopt, false, ""},
    hand_back_case{"nothing_to_a_pipe", input_kind::pipe, "7\nrest\n", 7, false, ""}),
    case_name{});
// clang-format on

TEST(hand_back, of_an_input_no_dialogue_ran_on_gives_nothing_back) {
    const temporary_file file("abc");
    const int fd = open(file.path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::array<char, 3> read_by_others{};
    ASSERT_EQ(read(fd, read_by_others.data(), read_by_others.size()), 3);
    const reader_input in{};

    EXPECT_EQ(in.to_hand_back, 0U);
    EXPECT_FALSE(hand_back(fd, in));
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 3);
    close(fd);
}

}  // namespace
}  // namespace parity::tests
