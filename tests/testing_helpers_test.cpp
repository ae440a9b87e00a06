// <parity/testing.hpp>'s helpers do what their comments promise, since a
// caller's tests stand on them: the reads they deliver and the errors they
// are told to give, the writes they take and refuse.

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <string>

#include "prompt_text.hpp"
#include <parity/testing.hpp>

namespace parity::tests {
namespace {

TEST(text_source, delivers_pieces_of_its_read_size_and_no_byte_past_the_text) {
    const std::string text = "12345";
    text_source source{.text = text, .read_size = 2};
    std::array<char, 8> buffer{};
    EXPECT_EQ(read_text(&source, buffer), 2);
    EXPECT_EQ(read_text(&source, buffer), 2);
    EXPECT_EQ(read_text(&source, buffer), 1);
    EXPECT_EQ(buffer[0], '5');
    EXPECT_EQ(read_text(&source, buffer), 0);
    EXPECT_EQ(source.delivered, 5U);

    text_source zero{.text = text, .read_size = 0};
    EXPECT_EQ(read_text(&zero, buffer), 1) << "a read size of 0 is taken as 1";
    text_source small{.text = text};
    EXPECT_EQ(read_text(&small, std::span(buffer).first(3)), 3) << "no more than the buffer";
}

TEST(text_source, fails_with_its_error_from_error_at_on) {
    const std::string text = "12345";
    text_source source{.text = text, .error_at = 3, .error = EPERM};
    std::array<char, 8> buffer{};
    EXPECT_EQ(read_text(&source, buffer), 3);
    errno = 0;
    EXPECT_EQ(read_text(&source, buffer), -1);
    EXPECT_EQ(errno, EPERM);
    // Lowered between calls: what is past it is not delivered.
    text_source lowered{.text = text};
    EXPECT_EQ(read_text(&lowered, std::span(buffer).first(2)), 2);
    lowered.error_at = 1;
    EXPECT_EQ(read_text(&lowered, buffer), -1);
}

TEST(string_sink, holds_its_room_and_then_fails_with_its_error) {
    string_sink sink{.written = {}, .room = 5, .error = EPIPE};
    EXPECT_EQ(write_string(&sink, "abc"), 3);
    EXPECT_EQ(write_string(&sink, "defg"), 2);
    errno = 0;
    EXPECT_EQ(write_string(&sink, "h"), -1);
    EXPECT_EQ(errno, EPIPE);
    EXPECT_EQ(sink.written, "abcde");

    string_sink stalls{.written = {}, .room = 0, .error = 0};
    EXPECT_EQ(write_string(&stalls, "x"), 0) << "error 0: no progress";
}

TEST(memory_dialogue, runs_the_core_and_shows_what_is_still_gathered) {
    memory_dialogue io("150 7 rest", 3);
    EXPECT_EQ(read_bounded_int(io.in, io.out, 0, 100), 7);
    EXPECT_EQ(io.written(), prompts(2));
    EXPECT_EQ(unconsumed(io.in), " ");
}

// A read error right after digits: the number may have gone on.
TEST(memory_dialogue, with_a_read_error_right_after_digits_gives_no_number) {
    memory_dialogue io("150\n", 1);
    io.source.error_at = 2;
    EXPECT_EQ(read_bounded_int(io.in, io.out, 0, 100),
              read_result(read_failure{outcome::read_error, EIO}));
    EXPECT_EQ(io.in.error, EIO);
}

}  // namespace
}  // namespace parity::tests
