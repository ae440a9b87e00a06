// The built program in a dialogue, driven over plain pipes by another program
// that answers each prompt only once it has seen it.

#include <gtest/gtest.h>

#include <string>

#include "case_table.hpp"
#include "child_process.hpp"
#include "program_under_test.hpp"
#include "prompt_text.hpp"

namespace parity::tests {

TEST(pipes, a_driver_sees_each_prompt_before_it_answers) {
    live_child child = start_program(parity);
    for (const char* answer : {"150\n", "-1\n", "x\n"}) {
        ASSERT_EQ(read_until(child.from_child, prompt), prompt);
        write_all(child.to_child, answer);
    }
    ASSERT_EQ(read_until(child.from_child, prompt), prompt);
    write_all(child.to_child, "99\n");
    EXPECT_EQ(read_to_end(child.from_child), "x is odd\n");
    EXPECT_EQ(wait_for_exit(child), 0);
}

TEST(pipes, closing_the_input_at_the_prompt_ends_the_dialogue) {
    live_child child = start_program(parity);
    ASSERT_EQ(read_until(child.from_child, prompt), prompt);
    close(child.to_child);
    child.to_child = -1;
    EXPECT_EQ(read_to_end(child.from_child), "\n");
    EXPECT_EQ(wait_for_exit(child), 1);
}

}  // namespace parity::tests
