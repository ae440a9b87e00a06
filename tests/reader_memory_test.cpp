// The bytes the reader's core touches: the caller's prompt, and the input
// and output buffers, each placed against a page that faults when touched,
// at its start and at its end, over every size where the core copies in
// blocks. A byte read or written outside them ends the test with SIGSEGV.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "guarded_memory.hpp"
#include "prompt_text.hpp"
#include "reader_setup.hpp"
#include <parity/reader_core.hpp>

namespace parity::tests {
namespace {

enum class against { start, end };

const char* name_of(against side) { return side == against::start ? "at the start" : "at the end"; }

std::span<char> against_a_guard(guarded_memory& memory, against side, std::size_t size, char fill) {
    return side == against::start ? memory.at_start(size, fill) : memory.at_end(size, fill);
}

// What came of one dialogue, against what was due.
testing::AssertionResult came_out(const read_result& result, reader_setup& reader,
                                  const std::string& due) {
    if (result != 7) {
        return testing::AssertionFailure() << "returned " << testing::PrintToString(result);
    }
    if (!flush(reader.out)) {
        return testing::AssertionFailure() << "the output failed";
    }
    if (reader.output.written != due) {
        return testing::AssertionFailure()
               << "wrote " << testing::PrintToString(reader.output.written) << "\n  not "
               << testing::PrintToString(due);
    }
    return testing::AssertionSuccess();
}

// A prompt of `length` bytes of the caller's, placed as `side` says, and the
// output buffer the same way: three numbers rejected, then a 7.
testing::AssertionResult callers_prompt_goes_out_whole(guarded_memory& prompt_memory,
                                                       guarded_memory& out_memory,
                                                       std::size_t length, against side,
                                                       std::size_t out_size) {
    const std::string text = distinct_bytes(length);
    const std::span<char> prompt = against_a_guard(prompt_memory, side, length, 'p');
    std::copy(text.begin(), text.end(), prompt.begin());
    reader_setup reader({{"150\nx\n-3 7\n"}});
    reader.out.buffer = against_a_guard(out_memory, side, out_size, 'o');
    const std::string_view callers(prompt.data(), prompt.size());
    return came_out(read_bounded_int(reader.in, reader.out, 0, 100, callers), reader,
                    repeated(text, 4));
}

TEST(callers_prompt, of_any_length_is_written_byte_for_byte_and_read_no_further) {
    guarded_memory prompt_memory(4096);
    guarded_memory out_memory(4096);
    for (std::size_t length = 0; length <= 200; ++length) {
        for (const against side : {against::start, against::end}) {
            for (const std::size_t out_size :
                 std::initializer_list<std::size_t>{0, 1, 63, 64, 65, 100, 129, 257, 4096}) {
                ASSERT_TRUE(callers_prompt_goes_out_whole(prompt_memory, out_memory, length, side,
                                                          out_size))
                    << length << "-byte prompt " << name_of(side) << ", " << out_size
                    << "-byte output buffer";
            }
        }
    }
}

testing::AssertionResult each_read_offered_all_but_the_last_byte(guarded_memory& memory,
                                                                 std::size_t size, against side) {
    reader_setup reader({{repeated("150 ", 40) + "7\n"}});
    reader.in.buffer = against_a_guard(memory, side, size, '7');
    const testing::AssertionResult dialogue = came_out(reader.run(0, 100), reader, prompts(41));
    if (!dialogue) {
        return dialogue;
    }
    for (const std::span<char> offer : reader.input.offered) {
        if (offer.data() != reader.in.buffer.data() || offer.size() != size - 1) {
            return testing::AssertionFailure()
                   << "a read was offered " << offer.size() << " bytes from "
                   << offer.data() - reader.in.buffer.data() << " bytes into the buffer";
        }
    }
    return testing::AssertionSuccess();
}

TEST(input_buffer, each_read_is_offered_all_of_it_but_its_last_byte) {
    guarded_memory memory(4096);
    std::vector<std::size_t> sizes{4096};
    for (std::size_t size = 2; size <= 70; ++size) {
        sizes.push_back(size);
    }
    for (const std::size_t size : sizes) {
        for (const against side : {against::start, against::end}) {
            ASSERT_TRUE(each_read_offered_all_but_the_last_byte(memory, size, side))
                << size << "-byte input buffer " << name_of(side);
        }
    }
}

// An output buffer of `size` bytes placed as `side` says, with `gathered`
// bytes of the caller's in it, and the reader's prompt or `callers`.
testing::AssertionResult output_buffer_holds_the_prompts(
    guarded_memory& memory, std::size_t size, std::size_t gathered, against side,
    const std::optional<std::string>& callers) {
    reader_setup reader({{repeated("150\n", 20) + "7\n"}});
    reader.out.buffer = against_a_guard(memory, side, size, 'c');
    reader.out.gathered = gathered;
    const read_result result =
        callers ? read_bounded_int(reader.in, reader.out, 0, 100, *callers) : reader.run(0, 100);
    return came_out(result, reader,
                    std::string(gathered, 'c') + repeated(callers.value_or(prompts(1)), 21));
}

// The output buffer of any size, from none at all, empty or handed in full
// of the caller's own bytes, which go out first.
TEST(output_buffer, of_any_size_holds_the_prompts_and_nothing_past_it) {
    guarded_memory memory(300);
    const std::vector<std::optional<std::string>> prompt_texts{std::nullopt, "Month? ",
                                                               distinct_bytes(100)};
    for (std::size_t size = 0; size <= 300; ++size) {
        for (const std::size_t gathered : {std::size_t{0}, size}) {
            for (const std::optional<std::string>& callers : prompt_texts) {
                for (const against side : {against::start, against::end}) {
                    ASSERT_TRUE(
                        output_buffer_holds_the_prompts(memory, size, gathered, side, callers))
                        << size << "-byte output buffer " << name_of(side) << ", " << gathered
                        << " gathered, prompt of "
                        << (callers ? std::to_string(callers->size()) + " bytes" : "the reader");
                }
            }
        }
    }
}

// A read that fills all it was offered with blanks, then fails: first by
// claiming more than it was offered, then by saying the input ended. Its
// bytes are not taken, and whatever it left in the buffer, the scan for
// white space stops where the delivered input does.
struct scribbling_input {
    bool delivered = false;
    bool claims_too_much = true;
};

ssize_t scribble(void* source, std::span<char> buffer) noexcept {
    auto& in = *static_cast<scribbling_input*>(source);
    if (!in.delivered) {
        in.delivered = true;
        buffer[0] = '1';
        buffer[1] = '5';
        return 2;
    }
    std::fill(buffer.begin(), buffer.end(), ' ');
    return in.claims_too_much ? static_cast<ssize_t>(buffer.size() + 1) : 0;
}

TEST(input_buffer, that_a_failed_read_scribbled_on_is_scanned_no_further) {
    guarded_memory memory(64);
    for (const bool claims_too_much : {true, false}) {
        SCOPED_TRACE(claims_too_much ? "a read that claims too much" : "the end of the input");
        scribbling_input input{.claims_too_much = claims_too_much};
        reader_setup reader({});
        reader.in.read = scribble;
        reader.in.source = &input;
        // Blanks up to the page the process may not touch: a scan past the
        // delivered bytes would fault.
        reader.in.buffer = memory.at_end(16, ' ');
        EXPECT_EQ(reader.run(0, 9), claims_too_much
                                        ? read_result(read_failure{outcome::read_error, EOVERFLOW})
                                        : read_result(read_failure{outcome::end_of_input, 0}));
        // At the end 15 is a number, and rejected; a read error cuts it short.
        EXPECT_EQ(reader.output_text(), prompts(claims_too_much ? 1 : 2, 0, 9));
    }
}

}  // namespace
}  // namespace parity::tests
