// The dialogue on std::cin and std::cout, and on stdin and stdout as FILE
// streams, in the programs that use them (examples/date_then_lines.cpp and
// its stdio twin), on a pipe, a file and a pseudo-terminal: nothing after an
// accepted number is taken from the stream, so the program's own reads after
// the dialogue see all the rest.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "case_table.hpp"
#include "child_process.hpp"
#include "temporary_file.hpp"

namespace parity::tests {

enum class where { pipe, file, terminal };

struct stream_case {
    std::string name;
    std::string program;
    where input_from;
    std::string input;
    std::string output;  // after the greeting
    int status;
};

class date_then_lines : public testing::TestWithParam<stream_case> {};

const std::string greeting = "A date, then some lines.\n";

// What the program wrote, read off a pseudo-terminal: the input typed in
// after the first prompt echoes there, then the program's own output comes.
// Line ends come back as \r\n, and the prompt is awaited as the terminal
// shows it.
std::string on_a_terminal(const stream_case& c) {
    live_child child = start_on_terminal(c.program);
    const std::string first_prompt = "A date, then some lines.\r\nDay: ";
    std::string seen = read_until(child.from_child, first_prompt);
    EXPECT_EQ(seen, first_prompt);
    write_all(child.to_child, c.input);
    // Ctrl-D at the start of a line: the end of the input.
    write_all(child.to_child, "\x04");
    seen += read_to_end(child.from_child);
    EXPECT_EQ(wait_for_exit(child), c.status);
    std::string text;
    for (std::size_t at = 0; at < seen.size(); ++at) {
        if (seen.compare(at, 2, "\r\n") != 0) {
            text += seen[at];
        }
    }
    return text;
}

TEST_P(date_then_lines, reads_all_that_follows) {
    const stream_case& c = GetParam();
    if (c.input_from == where::terminal) {
        if (const std::optional<std::string> missing = no_terminal()) {
            GTEST_SKIP() << *missing;
        }
        const std::string seen = on_a_terminal(c);
        EXPECT_TRUE(seen.starts_with(greeting + "Day: ")) << seen;
        // The prompts, answered by what was typed, then the program's lines.
        EXPECT_TRUE(seen.ends_with(c.output.substr(std::string("Day: ").size()))) << seen;
        return;
    }
    const temporary_file file(c.input);
    run_options options;
    if (c.input_from == where::file) {
        options.in = stream_setup::file(file.path.string());
    } else {
        options.input = c.input;
    }
    const run_result run = run_program(c.program, options);
    EXPECT_EQ(run.out, greeting + c.output);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, "");
}

std::vector<stream_case> every_way() {
    const struct {
        const char* name;
        std::string input;
        std::string output;
        int status;
    } dialogues[] = {
        {"getline_after_the_dialogue", "150 7 8 rest\nA\nB\nC\n",
         "Day: Day: Month: Day 7 of month 8\nthe rest of its line: \" rest\"\nlines: 3\n", 0},
        {"two_questions_on_one_line", "7 8\n",
         "Day: Month: Day 7 of month 8\nthe rest of its line: \"\"\nlines: 0\n", 0},
        {"the_end_after_the_first_answer", "7\n", "Day: Month: ", 1},
        // The second question meets the end too, and asks nothing.
        {"the_end_at_once", "", "Day: ", 1},
    };
    const struct {
        const char* name;
        std::string program;
    } programs[] = {{"iostream", PARITY_STREAMS_EXAMPLE},
                    {"unsynced_iostream", PARITY_UNSYNCED_EXAMPLE},
                    {"stdio", PARITY_STDIO_EXAMPLE}};
    const struct {
        const char* name;
        where input_from;
    } sources[] = {{"pipe", where::pipe}, {"file", where::file}, {"terminal", where::terminal}};
    std::vector<stream_case> rows;
    for (const auto& program : programs) {
        for (const auto& source : sources) {
            for (const auto& dialogue : dialogues) {
                rows.push_back({.name = std::string(program.name) + "_on_a_" + source.name + "_" +
                                        dialogue.name,
                                .program = program.program,
                                .input_from = source.input_from,
                                .input = dialogue.input,
                                .output = dialogue.output,
                                .status = dialogue.status});
            }
        }
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(streams, date_then_lines, testing::ValuesIn(every_way()), case_name{});

// A driver that answers each prompt only once it has seen it: the prompt is
// flushed before the dialogue waits, on std::cout and on stdout alike, also
// where white space after a rejected number came with it.
TEST(streams_on_a_pipe, show_each_prompt_before_the_answer_is_due) {
    for (const std::string program :
         {PARITY_STREAMS_EXAMPLE, PARITY_UNSYNCED_EXAMPLE, PARITY_STDIO_EXAMPLE}) {
        SCOPED_TRACE(program);
        live_child child = start_program(program);
        ASSERT_EQ(read_until(child.from_child, greeting + "Day: "), greeting + "Day: ");
        write_all(child.to_child, "40 \n");
        ASSERT_EQ(read_until(child.from_child, "Day: "), "Day: ");
        write_all(child.to_child, "4\n");
        ASSERT_EQ(read_until(child.from_child, "Month: "), "Month: ");
        write_all(child.to_child, "5\n");
        close(child.to_child);
        child.to_child = -1;
        EXPECT_EQ(read_to_end(child.from_child),
                  "Day 4 of month 5\nthe rest of its line: \"\"\nlines: 0\n");
        EXPECT_EQ(wait_for_exit(child), 0);
    }
}

}  // namespace parity::tests
