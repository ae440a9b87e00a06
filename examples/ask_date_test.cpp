// A two-question dialogue and its tests, in memory: the answers as a text
// read a byte at a time, the prompts gathered in a string.
#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include <parity/testing.hpp>

// The code under test: a day and a month, asked on any reader.
std::optional<std::pair<int, int>> ask_date(parity::reader_input& in, parity::reader_output& out) {
    const parity::read_result day = parity::read_bounded_int(in, out, 1, 31, "Day: ");
    const parity::read_result month = parity::read_bounded_int(in, out, 1, 12, "Month: ");
    if (!day || !month) {
        return std::nullopt;
    }
    return std::pair{*day, *month};
}

TEST(ask_date, asks_again_until_each_answer_is_in_range) {
    parity::memory_dialogue io("32\n5 13\n7\n", 1);
    EXPECT_EQ(ask_date(io.in, io.out), std::pair(5, 7));
    EXPECT_EQ(io.written(), "Day: Day: Month: Month: ");
}

TEST(ask_date, gives_up_at_a_read_error) {
    parity::memory_dialogue io("5\n7\n");
    io.source.error_at = 2;
    EXPECT_EQ(ask_date(io.in, io.out), std::nullopt);
    EXPECT_EQ(io.in.error, EIO);
}
