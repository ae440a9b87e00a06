// The reader on file descriptors, and the hand-back of what it read ahead.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "case_table.hpp"
#include "reader_setup.hpp"
#include "temporary_file.hpp"
#include "test_pipe.hpp"
#include <parity/descriptors.hpp>
#include <parity/reader_core.hpp>

namespace parity::tests {
namespace {

// The rows of this file's tables are named in failure messages too: the
// lookup that finds PrintTo() looks only here for them.
using tests::PrintTo;

enum class input_kind { file, pipe };

// The dialogue on a file or a pipe that holds `contents`, then the
// hand-back: whether it says it handed back, and what the next reader of the
// same input gets.
struct descriptor_hand_back_case {
    const char* name;
    input_kind kind;
    std::string contents;
    std::optional<std::int32_t> result;
    bool hand_back_returns;
    std::string next_reader_gets;
};

class hand_back_to_a_descriptor : public testing::TestWithParam<descriptor_hand_back_case> {};

TEST_P(hand_back_to_a_descriptor, sets_a_files_offset_to_where_the_dialogue_left_off) {
    const descriptor_hand_back_case& c = GetParam();
    const temporary_file file(c.contents);
    test_pipe piped(c.contents);
    int fd = c.kind == input_kind::file ? open(file.path.c_str(), O_RDONLY) : dup(piped.read_fd);
    ASSERT_GE(fd, 0);
    int out_fd = open("/dev/null", O_WRONLY);
    ASSERT_GE(out_fd, 0);
    std::array<char, 4096> in_buffer{};
    std::array<char, 4096> out_buffer{};
    reader_input in{.read = read_descriptor, .source = &fd, .buffer = in_buffer};
    reader_output out{.write = write_descriptor, .sink = &out_fd, .buffer = out_buffer};

    EXPECT_EQ(number_of(read_bounded_int(in, out, 0, 100)), c.result);
    EXPECT_EQ(hand_back(fd, in), c.hand_back_returns);
    EXPECT_EQ(read_rest(fd), c.next_reader_gets);
    close(fd);
    close(out_fd);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(inputs, hand_back_to_a_descriptor, testing::Values(
    descriptor_hand_back_case{.name = "the_line_end_after_the_number", .kind = input_kind::file, .contents = "7\n", .result = 7, .hand_back_returns = true, .next_reader_gets = "\n"},
    descriptor_hand_back_case{.name = "the_rest_after_the_number", .kind = input_kind::file, .contents = "150 7 rest\n", .result = 7, .hand_back_returns = true, .next_reader_gets = " rest\n"},
    descriptor_hand_back_case{.name = "nothing_at_the_end_of_a_file", .kind = input_kind::file, .contents = "150\n", .result = std::nullopt, .hand_back_returns = false, .next_reader_gets = ""},
    descriptor_hand_back_case{.name = "nothing_to_a_pipe", .kind = input_kind::pipe, .contents = "7\nrest\n", .result = 7, .hand_back_returns = false, .next_reader_gets = ""}),
    case_name{});
// clang-format on

// The hand-back between two calls on one file: the second call reads on
// from where the hand-back left the file, and the next reader after it gets
// the rest, each byte once. With an 8-byte buffer the first read takes
// "1 234567" and a second call without the hand-back's reset would meet
// "234567" again after the file's offset moved back.
void two_calls_with_a_hand_back_between(std::size_t in_size) {
    SCOPED_TRACE(in_size);
    const temporary_file file("1 23456789 rest\n");
    int fd = open(file.path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int out_fd = open("/dev/null", O_WRONLY);
    ASSERT_GE(out_fd, 0);
    std::vector<char> in_buffer(in_size);
    std::array<char, 4096> out_buffer{};
    reader_input in{.read = read_descriptor, .source = &fd, .buffer = in_buffer};
    reader_output out{.write = write_descriptor, .sink = &out_fd, .buffer = out_buffer};

    EXPECT_EQ(number_of(read_bounded_int(in, out, 0, 100)), 1);
    EXPECT_TRUE(hand_back(fd, in));
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 1);
    EXPECT_TRUE(unconsumed(in).empty());
    EXPECT_EQ(in.to_hand_back, 0U);
    EXPECT_EQ(number_of(read_bounded_int(in, out, 0, 100'000'000)), 23456789);
    EXPECT_TRUE(hand_back(fd, in));
    EXPECT_EQ(read_rest(fd), " rest\n");
    close(fd);
    close(out_fd);
}

TEST(hand_back, between_two_calls_leaves_nothing_seen_twice) {
    two_calls_with_a_hand_back_between(8);
    two_calls_with_a_hand_back_between(4096);
}

// Where the input cannot take bytes back, nothing read ahead is lost: the
// next call takes it from the buffer.
TEST(hand_back, to_a_pipe_keeps_what_was_read_ahead) {
    test_pipe piped("1 2 rest\n");
    int out_fd = open("/dev/null", O_WRONLY);
    ASSERT_GE(out_fd, 0);
    std::array<char, 4096> in_buffer{};
    std::array<char, 4096> out_buffer{};
    reader_input in{.read = read_descriptor, .source = &piped.read_fd, .buffer = in_buffer};
    reader_output out{.write = write_descriptor, .sink = &out_fd, .buffer = out_buffer};

    EXPECT_EQ(number_of(read_bounded_int(in, out, 0, 100)), 1);
    const reader_input before = in;
    EXPECT_FALSE(hand_back(piped.read_fd, in));
    EXPECT_EQ(in.consumed, before.consumed);
    EXPECT_EQ(in.filled, before.filled);
    EXPECT_EQ(in.to_hand_back, before.to_hand_back);
    EXPECT_EQ(number_of(read_bounded_int(in, out, 0, 100)), 2);
    EXPECT_EQ(unconsumed(in), " rest\n");
    close(out_fd);
}

// An errno left at EAGAIN from before is no sign of a descriptor not
// ready: a read that delivered and a write of nothing return at once. A
// wait would never end: the read takes all that its pipe holds while its
// writer keeps it open, and the write's pipe is full.
TEST(descriptors, do_not_wait_on_an_errno_left_from_before) {
    test_pipe holding_seven;
    ASSERT_EQ(write(holding_seven.write_fd, "7\n", 2), 2);
    ASSERT_EQ(fcntl(holding_seven.read_fd, F_SETFL, O_NONBLOCK), 0);
    full_pipe full;
    ASSERT_EQ(fcntl(full.write_fd, F_SETFL, O_NONBLOCK), 0);
    std::array<char, 8> buffer{};
    int fd = holding_seven.read_fd;
    errno = EAGAIN;
    EXPECT_EQ(read_descriptor(&fd, buffer), 2);
    EXPECT_EQ(buffer[0], '7');
    errno = EAGAIN;
    EXPECT_EQ(write_descriptor(&full.write_fd, ""), 0);
}

// A wait that fails is the call's failure, -1 with poll's errno: here a
// signal that interrupts it, whose handler asks for no restart. The reader
// then calls again, as after any EINTR.
TEST(descriptors, return_minus_one_with_polls_errno_where_the_wait_fails) {
    struct sigaction on_alarm {};
    on_alarm.sa_handler = [](int) {};
    sigemptyset(&on_alarm.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGALRM, &on_alarm, &before), 0);
    test_pipe empty;
    ASSERT_EQ(fcntl(empty.read_fd, F_SETFL, O_NONBLOCK), 0);
    full_pipe full;
    // Again and again, so that one that comes before the wait begins is
    // followed by one that comes during it.
    constexpr timeval every{.tv_sec = 0, .tv_usec = 20'000};
    const itimerval repeating{.it_interval = every, .it_value = every};
    ASSERT_EQ(setitimer(ITIMER_REAL, &repeating, nullptr), 0);
    std::array<char, 8> buffer{};

    EXPECT_EQ(read_descriptor(&empty.read_fd, buffer), -1);
    EXPECT_EQ(errno, EINTR);
    EXPECT_EQ(write_descriptor(&full.write_fd, "7\n"), -1);
    EXPECT_EQ(errno, EINTR);
    const itimerval stopped{};
    EXPECT_EQ(setitimer(ITIMER_REAL, &stopped, nullptr), 0);
    EXPECT_EQ(sigaction(SIGALRM, &before, nullptr), 0);
}

// A hand-back of fields no call left is refused, and the offset stays. The
// offset lies far enough in that lseek itself would take each step back
// (all but the last, which no off_t holds): the refusal is the check's.
TEST(hand_back, of_fields_no_call_left_is_refused) {
    const temporary_file file(std::string(32, 'a'));
    const int fd = open(file.path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    constexpr off_t offset = 20;
    ASSERT_EQ(lseek(fd, offset, SEEK_SET), offset);
    std::array<char, 8> buffer{};
    for (const auto& [consumed, filled, to_hand_back] :
         {// less handed back than is unconsumed
          std::tuple<std::size_t, std::size_t, std::uint64_t>{0, 3, 2},
          // consumed past filled
          {2, 1, 1},
          // filled past the buffer, and up to its end, where no call leaves it
          {0, 9, 9},
          {0, 8, 8},
          // more than an off_t holds
          {0, 0, std::uint64_t{1} << 63}}) {
        reader_input in{.buffer = buffer};
        in.consumed = consumed;
        in.filled = filled;
        in.to_hand_back = to_hand_back;
        errno = 0;
        EXPECT_FALSE(hand_back(fd, in)) << consumed << ", " << filled << ", " << to_hand_back;
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), offset);
    }
    close(fd);
}

TEST(hand_back, of_an_input_no_dialogue_ran_on_gives_nothing_back) {
    const temporary_file file("abc");
    const int fd = open(file.path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::array<char, 3> read_by_others{};
    ASSERT_EQ(read(fd, read_by_others.data(), read_by_others.size()), 3);
    reader_input in{};

    EXPECT_EQ(in.to_hand_back, 0U);
    EXPECT_FALSE(hand_back(fd, in));
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 3);
    close(fd);
}

}  // namespace
}  // namespace parity::tests

namespace parity::tests {
namespace {

// A count to hand back past what an off_t holds is refused, and the offset
// stays where it was: a negated count would wrap, and seek forward or past
// the file's start.
TEST(hand_back, refuses_a_count_past_what_an_offset_holds) {
    const temporary_file file("0123456789");
    const int fd = open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, 4, SEEK_SET), 4);
    std::array<char, 16> buffer{};
    for (const std::uint64_t count :
         {std::uint64_t{UINT64_MAX}, (std::uint64_t{1} << 63) + 1, std::uint64_t{1} << 63}) {
        SCOPED_TRACE(count);
        reader_input in{.buffer = buffer, .to_hand_back = count};
        errno = 0;
        EXPECT_FALSE(hand_back(fd, in));
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 4);
        EXPECT_EQ(in.to_hand_back, count);
    }
    close(fd);
}

}  // namespace
}  // namespace parity::tests
