// The stream adapters on stream buffers that do all the standard allows:
// one with no get area and no putback, one that throws where told, one
// whose flush fails; what each leaves in the stream, the states it sets,
// whose exception passes on, and that every prompt is out before a read
// that may wait.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <functional>
#include <ios>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>

#include "bare_input.hpp"
#include "case_table.hpp"
#include "cpp_file_reader.hpp"
#include "prompt_text.hpp"
#include "reader_setup.hpp"
#include "temporary_file.hpp"
#include <parity/streams.hpp>
#include <parity/testing.hpp>

namespace parity::tests {
namespace {

// The rows of this file's tables are named in failure messages too: the
// lookup that finds PrintTo() looks only here for them.
using tests::PrintTo;

// Output gathered in a put area of `area` bytes, which overflow() and sync()
// move to `device`; the device holds `room` bytes in all, and sync() can be
// made to fail.
class device_output : public std::streambuf {
  public:
    explicit device_output(std::size_t area = 1024) : area_(area, '\0') {
        setp(area_.data(), area_.data() + area_.size());
    }

    std::string device;
    std::size_t room = std::string::npos;
    bool sync_fails = false;
    int sync_fails_once_with = 0;  // an errno, for the first sync() alone
    bool sync_throws = false;      // leaving errno at EINTR
    int syncs = 0;

  protected:
    int_type overflow(int_type c) override {
        if (!move_out()) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            sputc(traits_type::to_char_type(c));
        }
        return traits_type::not_eof(c);
    }
    int sync() override {
        ++syncs;
        if (sync_throws) {
            errno = EINTR;
            throw buffer_gone{5};
        }
        if (sync_fails_once_with != 0) {
            errno = std::exchange(sync_fails_once_with, 0);
            return -1;
        }
        return !sync_fails && move_out() ? 0 : -1;
    }

  private:
    bool move_out() {
        const std::string gathered(pbase(), pptr());
        const std::size_t n = std::min(gathered.size(), room - std::min(room, device.size()));
        device += gathered.substr(0, n);
        setp(area_.data(), area_.data() + area_.size());
        return n == gathered.size();
    }
    std::string area_;
};

// A FILE's output into a string_sink, unbuffered, which can also fail its
// first write alone with an errno.
struct file_sink {
    string_sink into;
    int fails_once_with = 0;
};

// Text read through fmemopen(), and a FILE that writes into a file_sink;
// both closed when it goes.
struct memory_files {
    std::string text;
    file_sink sink;
    std::FILE* in = nullptr;
    std::FILE* out = nullptr;

    explicit memory_files(std::string input, file_sink output = {})
        : text(std::move(input)), sink(std::move(output)) {
        in = fmemopen(text.data(), text.size(), "r");
        cookie_io_functions_t calls{};
        calls.write = [](void* cookie, const char* data, std::size_t size) -> ssize_t {
            file_sink& to = *static_cast<file_sink*>(cookie);
            if (to.fails_once_with != 0) {
                errno = std::exchange(to.fails_once_with, 0);
                return -1;
            }
            // A write of nothing is an error to the C library.
            const ssize_t n = write_string(&to.into, {data, size});
            return n != 0 ? n : -1;
        };
        out = fopencookie(&sink, "w", calls);
        if (out != nullptr) {
            static_cast<void>(std::setvbuf(out, nullptr, _IONBF, 0));
        }
        EXPECT_NE(in, nullptr);
        EXPECT_NE(out, nullptr);
    }
    ~memory_files() {
        for (std::FILE* file : {in, out}) {
            if (file != nullptr) {
                static_cast<void>(std::fclose(file));
            }
        }
    }
    memory_files(const memory_files&) = delete;
    memory_files& operator=(const memory_files&) = delete;

    const std::string& written() const { return sink.into.written; }
    // What is left to read in `in`.
    std::string rest() const {
        std::string left(text.size(), '\0');
        left.resize(std::fread(left.data(), 1, left.size(), in));
        return left;
    }
};

// Nothing after the accepted number is taken from a buffer that cannot take
// anything back: the adapter looks before it takes.
struct left_case {
    const char* name;
    std::string input;
    std::int32_t result;
    std::string left;
};

class on_a_bare_buffer : public testing::TestWithParam<left_case> {};

TEST_P(on_a_bare_buffer, nothing_after_the_number_is_taken) {
    const left_case& c = GetParam();
    bare_input buffer(c.input);
    std::istream in(&buffer);
    std::ostringstream out;
    EXPECT_EQ(read_bounded_int(in, out, 0, 100), c.result);
    EXPECT_TRUE(in.good());
    EXPECT_EQ(buffer.rest(), c.left);
    EXPECT_EQ(out.str(), prompts(1));
}

INSTANTIATE_TEST_SUITE_P(
    inputs, on_a_bare_buffer,
    testing::Values(
        left_case{.name = "a_blank", .input = "7 rest\n", .result = 7, .left = " rest\n"},
        left_case{.name = "letters", .input = "42abc", .result = 42, .left = "abc"},
        left_case{
            .name = "a_line_end", .input = "7\nnext line\n", .result = 7, .left = "\nnext line\n"}),
    case_name{});

// A read error right after digits: the number may have gone on.
TEST(on_a_bare_buffer, a_throw_right_after_digits_is_a_read_error) {
    bare_input buffer("12");
    buffer.throw_at = 2;
    std::istream in(&buffer);
    std::ostringstream out;
    EXPECT_EQ(read_bounded_int(in, out, 0, 100), failure(outcome::read_error, EIO));
    EXPECT_TRUE(in.bad());
    EXPECT_TRUE(out.good());
}

TEST(on_a_bare_buffer, a_throw_right_after_digits_passes_on_where_asked) {
    bare_input buffer("12");
    buffer.throw_at = 2;
    std::istream in(&buffer);
    std::ostringstream out;
    in.exceptions(std::ios::badbit);
    EXPECT_THROW(static_cast<void>(read_bounded_int(in, out, 0, 100)), buffer_gone);
    EXPECT_EQ(in.exceptions(), std::ios::badbit) << "the caller's mask is restored";
    EXPECT_TRUE(in.bad());
    EXPECT_TRUE(out.good());
}

// The input's failure is the input's, wherever in the buffer it is thrown:
// the output stays good, and only the input's exceptions() rethrow it.
TEST(on_a_bare_buffer, whose_showmanyc_throws_fails_the_input) {
    bare_input buffer("150\n7\n");
    buffer.showmanyc_throws = true;
    std::istream in(&buffer);
    std::ostringstream out;
    out.exceptions(std::ios::badbit);
    EXPECT_EQ(read_bounded_int(in, out, 0, 100), failure(outcome::read_error, EIO));
    EXPECT_TRUE(in.bad());
    EXPECT_TRUE(out.good());

    bare_input again("150\n7\n");
    again.showmanyc_throws = true;
    std::istream asks(&again);
    asks.exceptions(std::ios::badbit);
    EXPECT_THROW(static_cast<void>(read_bounded_int(asks, out, 0, 100)), buffer_gone);
}

// A buffer that throws with errno at EINTR is not taken to be interrupted.
TEST(on_a_bare_buffer, that_throws_with_errno_at_eintr_is_called_once) {
    bare_input buffer("7\n");
    buffer.throw_at = 0;
    buffer.errno_when_throwing = EINTR;
    std::istream in(&buffer);
    std::ostringstream out;
    EXPECT_EQ(read_bounded_int(in, out, 0, 100), failure(outcome::read_error, EIO));
    EXPECT_EQ(buffer.looks, 1);
}

// Before every look that may wait, all prompts so far are out on the
// device, whatever followed the rejected number on its line.
TEST(on_a_bare_buffer, every_prompt_is_out_before_a_look_that_may_wait) {
    for (const std::string after : {" ", "\t", "\r", ""}) {
        SCOPED_TRACE("after the number: " + testing::PrintToString(after));
        const std::string input = "150" + after + "\n7\n";
        bare_input buffer(input);
        device_output device;
        std::istream in(&buffer);
        std::ostream out(&device);
        std::size_t looked = 0;
        buffer.before_a_look = [&] {
            // The look at the byte after 150 ends it; the second prompt
            // is due at the looks after it.
            const std::size_t due = input.size() - buffer.rest().size() <= 3 ? 1 : 2;
            EXPECT_EQ(device.device, prompts(due))
                << "at the look with " << testing::PrintToString(buffer.rest()) << " left";
            ++looked;
        };
        EXPECT_EQ(read_bounded_int(in, out, 0, 100), 7);
        EXPECT_GT(looked, 0U);
    }
}

// The output that failed after the first prompt leaves each stream where
// the core's hand-back says: the number or line of text cut short goes back,
// and nothing read past what the dialogue finished with is lost.
struct cut_short_case {
    const char* name;
    std::string input;
    std::string left;
};

class with_an_output_that_fails : public testing::TestWithParam<cut_short_case> {};

TEST_P(with_an_output_that_fails, leaves_the_input_where_the_dialogue_stopped) {
    const cut_short_case& c = GetParam();
    SCOPED_TRACE("a stream buffer with no get area");
    bare_input buffer(c.input);
    device_output device;
    device.room = prompts(1).size();
    std::istream in(&buffer);
    std::ostream out(&device);
    EXPECT_EQ(read_bounded_int(in, out, 0, 100).error().what, outcome::write_failed);
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(device.device, prompts(1));
    // The one character looked at and not taken is all that a buffer that
    // takes nothing back keeps, and all that goes back.
    EXPECT_EQ(buffer.rest(), c.left);
    EXPECT_TRUE(in.good());

    SCOPED_TRACE("a FILE");
    const memory_files files(c.input, {.into = {.written = {}, .room = prompts(1).size()}});
    EXPECT_EQ(read_bounded_int(files.in, files.out, 0, 100),
              failure(outcome::write_failed, ENOSPC));
    EXPECT_EQ(files.written(), prompts(1));
    EXPECT_EQ(files.rest(), c.left);
}

INSTANTIATE_TEST_SUITE_P(
    inputs, with_an_output_that_fails,
    testing::Values(
        cut_short_case{
            .name = "text_after_a_rejected_number", .input = "150abc\n7\n", .left = "abc\n7\n"},
        cut_short_case{.name = "a_letter_after_a_negative_number", .input = "-5x\n", .left = "x\n"},
        cut_short_case{
            .name = "a_line_end_after_a_rejected_number", .input = "150\n7\n", .left = "\n7\n"},
        cut_short_case{.name = "a_skipped_line_of_text", .input = "abc\n7\n", .left = "7\n"}),
    case_name{});

// What is tied to the input goes out before the dialogue, as before an
// extraction, wherever the two streams lie in memory: with the built-in
// prompt, and with none and a number at hand, which is taken without the
// dialogue's set-up.
TEST(streams, flush_what_is_tied_to_the_input_first) {
    device_output devices[2];
    std::ostream streams[2] = {std::ostream(&devices[0]), std::ostream(&devices[1])};
    for (const bool prompted : {true, false}) {
        for (const int tied : {0, 1}) {
            SCOPED_TRACE(
                std::string(prompted ? "a prompt, " : "no prompt, ") +
                (tied == 0 ? "the tied stream lies lower" : "the tied stream lies higher"));
            std::istringstream in("7            \n");
            in.tie(&streams[tied]);
            streams[tied] << "before";
            EXPECT_EQ(prompted ? read_bounded_int(in, streams[1 - tied], 0, 9)
                               : read_bounded_int(in, streams[1 - tied], 0, 9, ""),
                      7);
            EXPECT_EQ(devices[tied].device, "before");
            for (const int i : {0, 1}) {
                streams[i].flush();
                devices[i].device.clear();
            }
        }
    }
}

// The states a call leaves, as an extraction and an insertion leave them.
TEST(streams, whose_flush_fails_have_a_write_failure) {
    bare_input buffer("7\n");
    device_output device;
    device.sync_fails = true;
    std::istream in(&buffer);
    std::ostream out(&device);
    EXPECT_EQ(read_bounded_int(in, out, 0, 9), failure(outcome::write_failed, EIO));
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(buffer.rest(), "7\n");
}

// A flush that fails once with an errno that says "try again" is still a
// failed flush: the outcome says so, and the input is where it was, so that
// outcome and input agree.
TEST(streams, whose_flush_fails_once_keep_the_failure_and_the_input) {
    for (const int error : {EAGAIN, EINTR}) {
        SCOPED_TRACE(error);
        bare_input buffer("7\nnext\n");
        device_output device;
        device.sync_fails_once_with = error;
        std::istream in(&buffer);
        std::ostream out(&device);
        EXPECT_EQ(read_bounded_int(in, out, 0, 9), failure(outcome::write_failed, error));
        EXPECT_TRUE(out.bad());
        EXPECT_TRUE(in.good());
        EXPECT_EQ(buffer.rest(), "7\nnext\n");
        EXPECT_EQ(device.syncs, 1);
    }
}

// A buffer that throws from underflow() after "150 12" came in areas of 3
// bytes with one of putback: what the throw cut short goes back before the
// call returns or the exception leaves it, and the stream then gives "123".
struct thrown_case {
    const char* name;
    std::string input;
    std::size_t throw_at;
    std::ios::iostate exceptions;
    std::string left;
};

class whose_buffer_throws : public testing::TestWithParam<thrown_case> {};

// All the lines left in `in`, each with its line end.
std::string lines_left(std::istream& in) {
    std::string rest;
    for (std::string line; std::getline(in, line);) {
        rest += line + "\n";
    }
    return rest;
}

TEST_P(whose_buffer_throws, hands_back_the_number_it_cut_short) {
    const thrown_case& c = GetParam();
    chunked_input buffer(c.input, 3, 1);
    buffer.throw_once_at = c.throw_at;
    std::istream in(&buffer);
    in.exceptions(c.exceptions);
    std::ostringstream out;
    const bool rethrown = (c.exceptions & std::ios::badbit) != 0;
    try {
        EXPECT_EQ(read_bounded_int(in, out, 0, 100), failure(outcome::read_error, EIO));
        EXPECT_FALSE(rethrown);
    } catch (const buffer_gone&) {
        EXPECT_TRUE(rethrown);
    }
    EXPECT_TRUE(in.bad());
    EXPECT_EQ(in.exceptions(), c.exceptions);
    in.exceptions(std::ios::goodbit);
    in.clear();
    EXPECT_EQ(lines_left(in), c.left);
}

// A throw right after the digits of an out-of-range number: no number, so
// no second prompt, and the digits go back.
TEST(streams, whose_buffer_throws_right_after_digits_write_one_prompt) {
    chunked_input buffer("150", 4, 1);
    buffer.throw_once_at = 3;
    std::istream in(&buffer);
    std::ostringstream out;
    EXPECT_EQ(read_bounded_int(in, out, 0, 100), failure(outcome::read_error, EIO));
    EXPECT_EQ(out.str(), prompts(1));
    in.clear();
    EXPECT_EQ(lines_left(in), "150\n");
}

// A file buffer of 3 bytes under a number that spans its refills, and an
// output that fails at its flush: the output's errno, and all of the
// number back in the input, which seeks back where its putback ends.
TEST(streams, whose_flush_fails_hand_back_a_number_across_refills) {
    std::ofstream full("/dev/full");
    if (!full.is_open()) {
        GTEST_SKIP() << "no /dev/full";
    }
    const temporary_file file("123456");
    std::ifstream in;
    char area[3];
    in.rdbuf()->pubsetbuf(area, sizeof area);
    in.open(file.path);
    const read_result result = read_bounded_int(in, full, 0, 100);
    if (result.error().what != outcome::write_failed) {
        GTEST_SKIP() << "/dev/full takes writes here";
    }
    EXPECT_EQ(result, failure(outcome::write_failed, ENOSPC));
    EXPECT_TRUE(in.good());
    EXPECT_EQ(lines_left(in), "123456\n");
}

INSTANTIATE_TEST_SUITE_P(
    inputs, whose_buffer_throws,
    testing::Values(thrown_case{"in_a_number_after_a_refill", "150 123\nrest\n", 6,
                                std::ios::goodbit, "123\nrest\n"},
                    thrown_case{"in_a_number_where_badbit_throws", "150 123\nrest\n", 6,
                                std::ios::badbit, "123\nrest\n"},
                    thrown_case{"where_failbit_alone_throws", "150 123\nrest\n", 6,
                                std::ios::failbit, "123\nrest\n"},
                    thrown_case{"right_after_digits", "12", 2, std::ios::goodbit, "12\n"},
                    thrown_case{"in_a_line_of_text", "150 abcdef\n7\n", 6, std::ios::goodbit,
                                "abcdef\n7\n"}),
    case_name{});

// The flushes a dialogue makes: one before each look that may wait with
// a prompt not yet out; none while the input is at hand, however little.
struct flush_case {
    const char* name;
    std::function<std::unique_ptr<std::streambuf>()> input;
    int syncs;
    std::string on_the_device;  // after the call, before any flush of the caller's
};

std::string sixty_five_bytes() { return std::string(15, ' ') + repeated("150 ", 12) + "7\n"; }

class flushes : public testing::TestWithParam<flush_case> {};

TEST_P(flushes, come_only_before_a_look_that_may_wait) {
    const flush_case& c = GetParam();
    const std::unique_ptr<std::streambuf> buffer = c.input();
    std::istream in(buffer.get());
    device_output device;
    std::ostream out(&device);
    static_cast<void>(read_bounded_int(in, out, 0, 100));
    EXPECT_EQ(device.syncs, c.syncs);
    EXPECT_EQ(device.device, c.on_the_device);
}

INSTANTIATE_TEST_SUITE_P(
    inputs, flushes,
    testing::Values(flush_case{"a_string_at_hand",
                               [] { return std::make_unique<std::stringbuf>("150\n7\n"); }, 0, ""},
                    flush_case{"one_byte_at_hand_after_the_first_take",
                               [] {
                                   EXPECT_EQ(sixty_five_bytes().size(), 65U);
                                   return std::make_unique<std::stringbuf>(sixty_five_bytes());
                               },
                               0, ""},
                    flush_case{"no_get_area",
                               [] { return std::make_unique<bare_input>("150\n7\n"); }, 2,
                               prompts(2)},
                    flush_case{"an_input_that_says_it_has_no_more",
                               [] {
                                   auto input = std::make_unique<bare_input>("");
                                   input->shows = -1;
                                   return input;
                               },
                               1, prompts(1)}),
    case_name{});

// A flush that fails after prompts that waited unflushed, where the input
// can take back all it gave: what those prompts asked for goes back; where
// an earlier flush went well, only what came after it.
TEST(streams, whose_flush_fails_hand_back_what_the_lost_prompts_asked_for) {
    chunked_input buffer("150\n7\n", 1, 8);
    device_output device;
    device.room = prompts(1).size();
    std::istream in(&buffer);
    std::ostream out(&device);
    EXPECT_EQ(read_bounded_int(in, out, 0, 100), failure(outcome::write_failed, EIO));
    EXPECT_TRUE(in.good());
    std::string rest;
    EXPECT_TRUE(std::getline(in, rest));
    EXPECT_EQ(rest, "");
    EXPECT_TRUE(std::getline(in, rest));
    EXPECT_EQ(rest, "7");
}

// A buffer that cannot take back what a failed write asked for, and throws
// when asked: a read error of the input, which goes bad.
TEST(streams, whose_input_throws_when_asked_to_take_back_go_bad) {
    chunked_input buffer("150\n7\n", 1, 0);
    buffer.shows = 1;  // the input is at hand: no flush before a look
    buffer.pbackfail_throws = true;
    // The first prompt fills the put area; the second finds no room.
    device_output device(prompts(1).size());
    device.room = 0;
    std::istream in(&buffer);
    std::ostream out(&device);
    EXPECT_EQ(read_bounded_int(in, out, 0, 100), failure(outcome::read_error, EIO));
    EXPECT_TRUE(in.bad());
    EXPECT_TRUE(out.bad());
}

// An output whose sync() throws, with errno at EINTR: the output's failure,
// called once, the input where it was; the buffer's own exception comes
// out where the output's exceptions() ask for badbit.
void expect_a_throwing_sync_called_once(bool asks) {
    SCOPED_TRACE(asks ? "exceptions(badbit)" : "no exceptions");
    bare_input buffer("7 rest");
    device_output device;
    device.sync_throws = true;
    std::istream in(&buffer);
    std::ostream out(&device);
    if (asks) {
        out.exceptions(std::ios::badbit);
    }
    try {
        EXPECT_EQ(read_bounded_int(in, out, 0, 9), failure(outcome::write_failed, EIO));
        EXPECT_FALSE(asks);
    } catch (const buffer_gone&) {
        EXPECT_TRUE(asks);
    }
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(device.syncs, 1);
    EXPECT_TRUE(in.good());
    EXPECT_EQ(buffer.rest(), "7 rest");
}

TEST(streams, whose_output_sync_throws_fail_once_and_keep_the_input) {
    expect_a_throwing_sync_called_once(false);
    expect_a_throwing_sync_called_once(true);
}

// Prompts that waited unflushed, since the input showed its answers at
// hand, and a write that fails: all that those prompts asked for goes back,
// where the buffer takes it; where it takes none, the input goes bad.
TEST(streams, whose_write_fails_hand_back_what_unflushed_prompts_asked_for) {
    for (const bool takes_back : {true, false}) {
        SCOPED_TRACE(takes_back ? "a buffer that takes back" : "one that does not");
        bare_input buffer("150\n7\n");
        buffer.shows = 1;
        buffer.takes_back = takes_back;
        // The first prompt fills the put area; the second finds no room.
        device_output device(prompts(1).size());
        device.room = 0;
        std::istream in(&buffer);
        std::ostream out(&device);
        EXPECT_EQ(read_bounded_int(in, out, 0, 100), failure(outcome::write_failed, EIO));
        EXPECT_EQ(in.bad(), !takes_back);
        EXPECT_EQ(buffer.rest(), takes_back ? "150\n7\n" : "\n7\n");
    }
}

// Output whose xsputn() throws at its second call, leaving errno at EINTR:
// called no more, the output's failure, and the input, whose answers were
// at hand, is all given back. The prompts go out a bufferful at a time, and
// the first bufferful holds 26 of them.
class output_that_throws_later : public std::streambuf {
  public:
    int calls = 0;

  protected:
    std::streamsize xsputn(const char* /*data*/, std::streamsize size) override {
        if (++calls == 2) {
            errno = EINTR;
            throw buffer_gone{6};
        }
        return size;
    }
};

TEST(streams, whose_output_throws_later_is_called_no_more) {
    const std::string answers = repeated("150\n", 30) + "7\n";
    std::istringstream in(answers);
    output_that_throws_later buffer;
    std::ostream out(&buffer);
    EXPECT_EQ(read_bounded_int(in, out, 0, 100), failure(outcome::write_failed, EIO));
    EXPECT_EQ(buffer.calls, 2);
    EXPECT_TRUE(out.bad());
    EXPECT_TRUE(in.good());
    EXPECT_EQ(lines_left(in), answers);
}

// Input with no get area until a character is taken: then uflow() shows the
// rest in a get area of its own.
class input_with_a_late_area : public std::streambuf {
  public:
    explicit input_with_a_late_area(std::string text) : text_(std::move(text)) {}

  protected:
    int_type underflow() override {
        return at_ < text_.size() ? traits_type::to_int_type(text_[at_]) : traits_type::eof();
    }
    int_type uflow() override {
        if (at_ >= text_.size()) {
            return traits_type::eof();
        }
        const char c = text_[at_++];
        setg(text_.data() + at_, text_.data() + at_, text_.data() + text_.size());
        at_ = text_.size();
        return traits_type::to_int_type(c);
    }

  private:
    std::string text_;
    std::size_t at_ = 0;
};

TEST(streams, take_no_character_twice_nor_skip_one_where_the_area_comes_late) {
    input_with_a_late_area buffer("150\n7 rest\n");
    std::istream in(&buffer);
    std::ostringstream out;
    EXPECT_EQ(read_bounded_int(in, out, 0, 100), 7);
    EXPECT_EQ(lines_left(in), " rest\n");
    EXPECT_EQ(out.str(), prompts(2));
}

// A write or a flush that fails with an errno says that errno: an output
// file buffer on /dev/full, buffered (the flush fails) and not (the write).
TEST(streams, whose_output_fails_say_its_errno) {
    for (const bool buffered : {true, false}) {
        SCOPED_TRACE(buffered ? "buffered" : "unbuffered");
        std::ofstream full;
        if (!buffered) {
            full.rdbuf()->pubsetbuf(nullptr, 0);
        }
        full.open("/dev/full");
        if (!full.is_open()) {
            GTEST_SKIP() << "no /dev/full";
        }
        bare_input buffer("7\n");
        std::istream in(&buffer);
        const read_result result = read_bounded_int(in, full, 0, 9);
        if (result) {
            GTEST_SKIP() << "/dev/full takes writes here";
        }
        EXPECT_EQ(result, failure(outcome::write_failed, ENOSPC));
        EXPECT_TRUE(full.bad());
    }
}

// Output with no put area that holds `room` bytes, then no more.
class output_with_room : public std::streambuf {
  public:
    explicit output_with_room(std::size_t room) : room_(room) {}
    std::string device;

  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        if (device.size() >= room_) {
            return traits_type::eof();
        }
        device += traits_type::to_char_type(c);
        return c;
    }

  private:
    std::size_t room_;
};

TEST(streams, that_met_the_end_before_a_write_failed_have_eofbit) {
    std::istringstream in("150");
    output_with_room buffer(prompts(1).size());
    std::ostream out(&buffer);
    EXPECT_EQ(read_bounded_int(in, out, 0, 100).error().what, outcome::write_failed);
    EXPECT_TRUE(in.eof());
    EXPECT_FALSE(in.bad());
    EXPECT_TRUE(out.bad());
}

// An output buffer that writes nothing, and says no more.
class output_that_writes_nothing : public std::streambuf {};

TEST(streams, whose_output_writes_nothing_fail_with_eio) {
    std::istringstream in("7\n");
    output_that_writes_nothing buffer;
    std::ostream out(&buffer);
    EXPECT_EQ(read_bounded_int(in, out, 0, 9), failure(outcome::write_failed, EIO));
    EXPECT_TRUE(out.bad());
}

TEST(streams, write_a_one_byte_prompt) {
    bare_input buffer("x\n5\n");
    device_output device;
    std::istream in(&buffer);
    std::ostream out(&device);
    EXPECT_EQ(read_bounded_int(in, out, 0, 9, ">"), 5);
    out.flush();
    EXPECT_EQ(device.device, ">>");
}

// A FILE's write error keeps its errno, and its states are kept.
// Through the C++ overload and through parity/reader.h, whose errno says it.
TEST(file_streams, keep_the_errno_of_a_failed_write) {
    for (const int error : {EPERM, ENOSPC}) {
        for (const bool in_c : {false, true}) {
            SCOPED_TRACE(std::to_string(error) + (in_c ? " in C" : " in C++"));
            const memory_files files("7\n", {.into = {.written = {}, .room = 0, .error = error}});
            std::int32_t number = -1;
            errno = 0;
            const parity_outcome outcome =
                in_c ? parity_read_bounded_int(files.in, files.out, 0, 9, nullptr, &number)
                     : through_the_cpp_adapter(files.in, files.out, 0, 9, nullptr, &number);
            EXPECT_EQ(outcome, PARITY_WRITE_FAILED);
            EXPECT_EQ(errno, error);
        }
    }
}

// A write through the C library that fails once with an errno that says
// "try again": the C library dropped what it held, so the failure stands,
// and the input is where it was.
TEST(file_streams, whose_write_fails_once_keep_the_failure_and_the_input) {
    for (const int error : {EINTR, EAGAIN}) {
        SCOPED_TRACE(error);
        const memory_files files("7\nnext\n", {.into = {}, .fails_once_with = error});
        EXPECT_EQ(read_bounded_int(files.in, files.out, 0, 9),
                  failure(outcome::write_failed, error));
        EXPECT_EQ(files.rest(), "7\nnext\n");
    }
}

TEST(file_streams, at_their_end_are_not_read_again_and_get_no_prompt) {
    const memory_files files("7");
    EXPECT_EQ(read_bounded_int(files.in, files.out, 0, 9), 7);
    EXPECT_EQ(read_bounded_int(files.in, files.out, 0, 9), failure(outcome::end_of_input, 0));
    EXPECT_EQ(files.written(), prompts(1, 0, 9));
}

TEST(file_streams, with_their_error_indicator_set_are_not_written) {
    memory_files files("7\n", {.into = {.written = {}, .room = 0}});
    ASSERT_EQ(std::fputc('x', files.out), EOF);
    files.sink.into.room = std::string::npos;
    EXPECT_EQ(read_bounded_int(files.in, files.out, 0, 9), failure(outcome::write_failed, EIO));
    EXPECT_EQ(files.written(), "");
    EXPECT_EQ(std::ftell(files.in), 0);
}

TEST(file_streams, write_a_one_byte_prompt) {
    const memory_files files("x\n5\n");
    EXPECT_EQ(read_bounded_int(files.in, files.out, 0, 9, ">"), 5);
    EXPECT_EQ(files.written(), ">>");
}

}  // namespace
}  // namespace parity::tests
