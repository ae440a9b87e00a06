// The dialogue on C++ streams and C stdio streams, in-process: what is left
// in the stream after it, the order of the output, the outcomes and states
// of streams that fail or throw, and FILE read and write errors.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <ios>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>

#include "c_reader_rows.h"
#include "case_table.hpp"
#include "cpp_file_reader.hpp"
#include "prompt_text.hpp"
#include "reader_setup.hpp"
#include "temporary_file.hpp"
#include <parity/streams.hpp>

// The C test's rows are named in failure messages too; theirs is the global
// namespace, where the lookup that finds PrintTo() looks for them.
static void PrintTo(const c_row& row, std::ostream* os) { *os << row.name; }

namespace parity::tests {
namespace {

// The rows of this file's tables are named in failure messages too: the
// lookup that finds PrintTo() looks only here for them.
using tests::PrintTo;

// Against 1 to 31, 150 is rejected and 7 accepted, so the first call prompts twice. The second
// call starts at the blank before 8 and needs no new line of input, so "Month: " is written just
// once. The getline() calls then show that the blank and the line end after 8 were left in place.
TEST(streams, leave_all_after_the_accepted_number_in_the_stream) {
    std::istringstream in("150 7 8 rest\nnext\n");
    std::ostringstream out;
    EXPECT_EQ(read_bounded_int(in, out, 1, 31), 7);
    EXPECT_EQ(read_bounded_int(in, out, 1, 12, "Month: "), 8);
    std::string line;
    EXPECT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, " rest");
    EXPECT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "next");
    EXPECT_EQ(out.str(), prompts(2, 1, 31) + "Month: ");
}

// "x" is no number, so the prompt comes twice. The dialogue adds no line end of its own, which is
// why "after" follows the second prompt directly.
TEST(streams, write_the_prompts_between_the_callers_own_output) {
    std::istringstream in("x\n5\n");
    std::ostringstream out;
    out << "before\n";
    EXPECT_EQ(read_bounded_int(in, out, 0, 9, "? "), 5);
    out << "after\n";
    EXPECT_EQ(out.str(), "before\n? ? after\n");
}

// The digit 7 is the last byte, so the end is met while looking for more digits. That sets eofbit
// alone and the number still counts.
TEST(streams, at_the_end_of_the_input_set_eofbit_and_failbit) {
    std::istringstream in("7");
    std::ostringstream out;
    EXPECT_EQ(read_bounded_int(in, out, 0, 9), 7);
    EXPECT_TRUE(in.eof());
    EXPECT_FALSE(in.fail());
    // Without this the leftover eofbit would end the second call before it looked at the buffer.
    // Cleared, the stream finds no character at all, and the call itself has to set both bits.
    in.clear();
    EXPECT_EQ(read_bounded_int(in, out, 0, 9), failure(outcome::end_of_input, 0));
    EXPECT_TRUE(in.eof());
    EXPECT_TRUE(in.fail());
    EXPECT_TRUE(out.good());
}

// Streams in a failed state are neither read nor written, as an extraction
// or insertion would leave them.
struct failed_state_case {
    const char* name;
    std::ios::iostate in_state;
    std::ios::iostate out_state;
    read_result result;
    std::ios::iostate in_after;
    std::ios::iostate out_after;
};

// With the built-in prompt (null), or with none, where a number at hand is
// taken before any set-up: a stream's state is judged first either way.
void expect_neither_read_nor_written(const failed_state_case& row, const char* prompt) {
    SCOPED_TRACE(std::string(row.name) + (prompt == nullptr ? "" : ", no prompt"));
    std::istringstream in("7           \n");
    std::ostringstream out;
    in.setstate(row.in_state);
    out.setstate(row.out_state);
    EXPECT_EQ(prompt == nullptr ? read_bounded_int(in, out, 0, 9)
                                : read_bounded_int(in, out, 0, 9, prompt),
              row.result);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(in.rdbuf()->in_avail(), 13) << "the input was read";
    EXPECT_EQ(in.rdstate(), row.in_after);
    EXPECT_EQ(out.rdstate(), row.out_after);
}

TEST(streams, in_a_failed_state_are_neither_read_nor_written) {
    constexpr auto fail = std::ios::failbit;
    constexpr auto eof = std::ios::eofbit;
    constexpr auto bad = std::ios::badbit;
    constexpr auto good = std::ios::goodbit;
    const failed_state_case rows[] = {
        {"input failed", fail, good, failure(outcome::end_of_input, 0), fail, good},
        {"input at its end", eof, good, failure(outcome::end_of_input, 0), eof | fail, good},
        {"input bad", bad, good, failure(outcome::read_error, EIO), bad | fail, good},
        {"output failed", good, fail, failure(outcome::write_failed, EIO), good, fail | bad},
        {"output bad", good, bad, failure(outcome::write_failed, EIO), good, bad},
    };
    for (const auto& row : rows) {
        expect_neither_read_nor_written(row, nullptr);
        expect_neither_read_nor_written(row, "");
    }
}

// 4 lies just below the range and 6 just above it, so both bounds are tested before 5 is accepted,
// on either kind of stream.
TEST(streams, accept_a_range_of_one_value) {
    std::istringstream in("4 6 5\n");
    std::ostringstream out;
    EXPECT_EQ(read_bounded_int(in, out, 5, 5), 5);
    std::string text = "4 6 5\n";
    std::FILE* file = fmemopen(text.data(), text.size(), "r");
    std::FILE* sink = std::fopen("/dev/null", "w");
    EXPECT_EQ(read_bounded_int(file, sink, 5, 5), 5);
    static_cast<void>(std::fclose(sink));
    static_cast<void>(std::fclose(file));
}

// The bounds are checked before the first prompt and the first read: the output stays empty, both
// input bytes remain, and the stream's state is untouched.
TEST(streams, refuse_bounds_in_the_wrong_order) {
    std::istringstream in("7\n");
    std::ostringstream out;
    EXPECT_EQ(read_bounded_int(in, out, 9, 0), failure(outcome::refused, EINVAL));
    EXPECT_TRUE(in.good());
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(in.rdbuf()->in_avail(), 2);
}

// What the test's buffers throw: a type of their own, since
// std::ios_base::failure derives from std::runtime_error and would pass for
// one.
struct buffer_gone {};

// A stream's buffer that delivers `text`, then throws where more is asked.
class input_that_throws : public std::streambuf {
  public:
    // The get area points into text_, the object's own string, so text_ must not be changed while
    // the buffer is in use.
    explicit input_that_throws(std::string text) : text_(std::move(text)) {
        setg(text_.data(), text_.data(), text_.data() + text_.size());
    }

  protected:
    // This is reached only when the get area is used up. With "15 " three characters are delivered
    // normally and the look for a fourth throws, whether it would take the character or only peek.
    int_type underflow() override { throw buffer_gone{}; }

  private:
    std::string text_;
};

// A stream's buffer that throws as soon as anything is written to it.
class output_that_throws : public std::streambuf {
  protected:
    // No put area is set, so a single character written comes here, while a block goes to
    // xsputn(). Both throw, so the test does not depend on how the prompt is written.
    int_type overflow(int_type /*c*/) override { throw buffer_gone{}; }
    std::streamsize xsputn(const char* /*s*/, std::streamsize /*n*/) override {
        throw buffer_gone{};
    }
};

// 15 is rejected before the read that throws.
TEST(streams, whose_input_throws_go_bad) {
    input_that_throws buffer("15 ");
    std::istream in(&buffer);
    std::ostringstream out;
    // The stream's exceptions() mask is empty by default, so buffer_gone is swallowed and shows
    // only as badbit and EIO.
    EXPECT_EQ(read_bounded_int(in, out, 0, 9), failure(outcome::read_error, EIO));
    EXPECT_TRUE(in.bad());
    EXPECT_EQ(out.str(), prompts(2, 0, 9));
}

TEST(streams, whose_input_throws_pass_it_on_where_asked) {
    input_that_throws buffer("15 ");
    std::istream in(&buffer);
    std::ostringstream out;
    in.exceptions(std::ios::badbit);
    // With badbit in the mask the buffer's own exception comes through, not a std::ios::failure.
    // The bit is set all the same, and both prompts were already written.
    EXPECT_THROW(static_cast<void>(read_bounded_int(in, out, 0, 9)), buffer_gone);
    EXPECT_TRUE(in.bad());
    EXPECT_EQ(out.str(), prompts(2, 0, 9));
}

// Nothing of the input is read before the prompt is out, so none is lost.
std::string line_after(std::istream& in) {
    std::string line;
    std::getline(in, line);
    return line;
}

TEST(streams, whose_output_throws_go_bad_and_lose_no_input) {
    std::istringstream in("7 rest\n");
    output_that_throws buffer;
    std::ostream out(&buffer);
    EXPECT_EQ(read_bounded_int(in, out, 0, 9), failure(outcome::write_failed, EIO));
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(line_after(in), "7 rest");
}

TEST(streams, whose_output_throws_pass_it_on_where_asked) {
    std::istringstream in("7 rest\n");
    output_that_throws buffer;
    std::ostream out(&buffer);
    out.exceptions(std::ios::badbit);
    EXPECT_THROW(static_cast<void>(read_bounded_int(in, out, 0, 9)), buffer_gone);
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(line_after(in), "7 rest");
}

// "x" is rejected and the next read meets the end. Here no buffer threw, so the exception is the
// stream's own std::ios::failure, raised by setting the state bits; eof() therefore holds
// afterwards.
TEST(streams, that_ask_for_exceptions_at_the_end_get_them) {
    std::istringstream in("x\n");
    std::ostringstream out;
    in.exceptions(std::ios::eofbit | std::ios::failbit);
    EXPECT_THROW(static_cast<void>(read_bounded_int(in, out, 0, 9)), std::ios::failure);
    EXPECT_TRUE(in.eof());
}

// A FILE over `text`, in memory.
std::FILE* file_of(std::string& text) { return fmemopen(text.data(), text.size(), "r"); }

TEST(file_streams, leave_all_after_the_accepted_number_in_the_stream) {
    std::string text = "150 7 8 rest\nnext\n";
    std::FILE* in = file_of(text);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(read_bounded_int(in, out, 1, 31), 7);
    EXPECT_EQ(read_bounded_int(in, out, 1, 12, "Month: "), 8);
    std::string rest(64, '\0');
    // Asking for 64 bytes and getting 11 shows that exactly " rest\nnext\n" is left, with nothing
    // lost or added.
    EXPECT_EQ(std::fread(rest.data(), 1, rest.size(), in), 11U);
    EXPECT_EQ(rest.substr(0, 11), " rest\nnext\n");
    std::string written(200, '\0');
    // A FILE open for update needs a repositioning between writing and reading; this also flushes
    // the prompts. The resize below then cuts the string to the bytes read.
    std::rewind(out);
    written.resize(std::fread(written.data(), 1, written.size(), out));
    EXPECT_EQ(written, prompts(2, 1, 31) + "Month: ");
    static_cast<void>(std::fclose(in));
    static_cast<void>(std::fclose(out));
}

// /dev/full, where it refuses writes as the device does; a build chroot may
// lack it, or have a file of that name.
std::FILE* full_device() {
    std::FILE* full = std::fopen("/dev/full", "w");
    // The byte may only reach stdio's buffer, so fputc() can succeed even on a full device; the
    // flush is what shows the refusal. A flush that succeeds means this is some other file.
    if (full != nullptr && (std::fputc('x', full) == EOF || std::fflush(full) == 0)) {
        static_cast<void>(std::fclose(full));
        return nullptr;
    }
    if (full != nullptr) {
        // The failed probe set the error indicator. Left set, it would make the dialogue report
        // EIO without writing, not the ENOSPC the test is after.
        std::clearerr(full);
    }
    return full;
}

TEST(file_streams, that_cannot_be_written_say_so_with_their_errno) {
    std::string text = "7\n";
    std::FILE* in = file_of(text);
    std::FILE* full = full_device();
    if (full == nullptr) {
        // GTEST_SKIP() returns from the test, so the input has to be closed first.
        static_cast<void>(std::fclose(in));
        GTEST_SKIP() << "no /dev/full that refuses writes";
    }
    EXPECT_EQ(read_bounded_int(in, full, 0, 9), failure(outcome::write_failed, ENOSPC));
    static_cast<void>(std::fclose(full));
    static_cast<void>(std::fclose(in));
}

// A folder opens for reading, and fails at the first read.
TEST(file_streams, that_cannot_be_read_say_so_with_their_errno) {
    std::FILE* folder = std::fopen("/", "r");
    ASSERT_NE(folder, nullptr);
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(read_bounded_int(folder, out, 0, 9), failure(outcome::read_error, EISDIR));
    // The first call left the error indicator set. No read is tried now, so there is no fresh
    // errno to report and the code is EIO.
    EXPECT_EQ(read_bounded_int(folder, out, 0, 9), failure(outcome::read_error, EIO))
        << "a FILE with its error indicator set is not read again";
    static_cast<void>(std::fclose(folder));
    static_cast<void>(std::fclose(out));
}

TEST(file_streams, refuse_a_null_stream_and_bounds_in_the_wrong_order) {
    std::string text = "7\n";
    std::FILE* in = file_of(text);
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(read_bounded_int(nullptr, out, 0, 9), failure(outcome::refused, EINVAL));
    EXPECT_EQ(read_bounded_int(in, nullptr, 0, 9), failure(outcome::refused, EINVAL));
    EXPECT_EQ(read_bounded_int(in, out, 9, 0), failure(outcome::refused, EINVAL));
    // Both positions are still 0 after three refusals: nothing was read and no prompt was written.
    EXPECT_EQ(std::ftell(in), 0);
    EXPECT_EQ(std::ftell(out), 0);
    static_cast<void>(std::fclose(in));
    static_cast<void>(std::fclose(out));
}

// The C test's rows, through the C++ FILE adapter, and through C++ streams
// synced with those FILEs where the C++ library has them: the same outcomes.
class c_rows_in_cpp : public testing::TestWithParam<c_row> {};

TEST_P(c_rows_in_cpp, give_what_they_give_in_c) {
    const struct {
        const char* name;
        c_row_reader call;
    } readers[] = {{"the FILE overload", through_the_cpp_adapter},
#ifdef __GLIBCXX__
                   {"synced streams", through_synced_streams}
#endif
    };
    for (const auto& reader : readers) {
        for (const c_row_way way : {C_ROW_THROUGH_A_PIPE, C_ROW_THROUGH_A_FILE}) {
            std::string report(1024, '\0');
            const c_row_verdict verdict =
                c_row_run(&GetParam(), way, reader.call, report.data(), report.size());
            if (verdict == C_ROW_SKIPPED) {
                GTEST_SKIP() << report.c_str();
            }
            EXPECT_EQ(verdict, C_ROW_PASSED)
                << reader.name
                << (way == C_ROW_THROUGH_A_PIPE ? ", through a pipe: " : ", through a file: ")
                << report.c_str();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(c, c_rows_in_cpp, testing::ValuesIn(c_rows), case_name{});

}  // namespace
}  // namespace parity::tests
