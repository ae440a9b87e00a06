// The dialogue on every kind of input stream a caller may hand it: a string,
// file buffers, and stream buffers with a get area of one byte, with no
// putback room and with none at all; and under libstdc++ buffers synced with
// C stdio (as std::cin's is by default) and unsynced ones, on a pipe, a file
// and a pseudo-terminal. Each kind gives the same numbers, leaves the same
// rest of the line for std::getline(), and the same states.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <ios>
#include <istream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#ifdef __GLIBCXX__
#include <ext/stdio_filebuf.h>
#include <ext/stdio_sync_filebuf.h>
#endif

#include "bare_input.hpp"
#include "case_table.hpp"
#include "child_process.hpp"
#include "prompt_text.hpp"
#include "reader_setup.hpp"
#include "temporary_file.hpp"
#include "test_pipe.hpp"
#include <parity/streams.hpp>

namespace parity::tests {
namespace {

// An input stream of one kind over a text, and all that it owns.
class open_input {
  public:
    virtual ~open_input() = default;
    virtual std::istream& stream() = 0;
};

// A stream over a buffer of its own.
class over_a_buffer : public open_input {
  public:
    explicit over_a_buffer(std::unique_ptr<std::streambuf> buffer)
        : buffer_(std::move(buffer)), stream_(buffer_.get()) {}
    std::istream& stream() override { return stream_; }

  private:
    std::unique_ptr<std::streambuf> buffer_;
    std::istream stream_;
};

class string_input : public open_input {
  public:
    explicit string_input(const std::string& text) : stream_(text) {}
    std::istream& stream() override { return stream_; }

  private:
    std::istringstream stream_;
};

class file_stream_input : public open_input {
  public:
    explicit file_stream_input(const std::string& text) : file_(text), stream_(file_.path) {}
    std::istream& stream() override { return stream_; }

  private:
    temporary_file file_;
    std::ifstream stream_;
};

#ifdef __GLIBCXX__
// A synced buffer gives unget() the number's last digit only where it lies
// right behind the FILE's read pointer, which only a FILE read in place
// shows; else unget() fails, and gives back no byte from before the call.
#ifdef PARITY_PORTABLE_STDIO
constexpr bool a_file_gives_back_its_last_digit = false;
#else
constexpr bool a_file_gives_back_its_last_digit = true;
#endif

// The text on a pipe, a file or a pseudo-terminal, as a descriptor; on a
// terminal, typed as lines and ended with Ctrl-D, with more Ctrl-D after it
// for the reads that ask again.
class descriptor_of {
  public:
    enum class where { pipe, file, terminal };

    descriptor_of(where w, const std::string& text) : file_(text) {
        if (w == where::pipe) {
            pipe_ = std::make_unique<test_pipe>(text);
            fd_ = pipe_->read_fd;
            pipe_->read_fd = -1;
        } else if (w == where::file) {
            fd_ = ::open(file_.path.c_str(), O_RDONLY | O_CLOEXEC);
        } else {
            terminal_ = open_terminal();
            fd_ = terminal_.terminal;
            const bool ends_a_line = text.empty() || text.back() == '\n';
            write_all(terminal_.master, text + (ends_a_line ? "" : "\x04") + "\x04\x04\x04");
            wait_until_typed(text.size());
        }
        EXPECT_GE(fd_, 0);
    }
    ~descriptor_of() {
        if (terminal_.master >= 0) {
            close(terminal_.master);
        }
    }
    descriptor_of(const descriptor_of&) = delete;
    descriptor_of& operator=(const descriptor_of&) = delete;

    // The descriptor, which the caller then owns.
    int release() { return std::exchange(fd_, -1); }

  private:
    // The terminal hands over what was typed a moment later: until then
    // in_avail() would not show it. Its queue holds a few KiB, and the rest
    // waits behind them.
    void wait_until_typed(std::size_t typed) const {
        const std::size_t bytes = std::min<std::size_t>(typed, 1024);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds{10};
        int ready = 0;
        while (ioctl(fd_, FIONREAD, &ready) == 0 && static_cast<std::size_t>(ready) < bytes) {
            if (std::chrono::steady_clock::now() > limit) {
                ADD_FAILURE() << "the terminal shows " << ready << " of " << bytes << " bytes";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds{1});
        }
    }

    temporary_file file_;
    std::unique_ptr<test_pipe> pipe_;
    pseudo_terminal terminal_;
    int fd_ = -1;
};

// std::cin as it is by default: a buffer that reads the FILE.
class synced_input : public open_input {
  public:
    synced_input(descriptor_of::where w, const std::string& text)
        : descriptor_(w, text),
          file_(fdopen(descriptor_.release(), "r")),
          buffer_(file_),
          stream_(&buffer_) {}
    ~synced_input() override { static_cast<void>(std::fclose(file_)); }
    std::istream& stream() override { return stream_; }

  private:
    descriptor_of descriptor_;
    std::FILE* file_;
    __gnu_cxx::stdio_sync_filebuf<char> buffer_;
    std::istream stream_;
};

// std::cin unsynced: a file buffer of its own over the descriptor.
class unsynced_input : public open_input {
  public:
    unsynced_input(descriptor_of::where w, const std::string& text)
        : descriptor_(w, text), buffer_(descriptor_.release(), std::ios::in), stream_(&buffer_) {}
    std::istream& stream() override { return stream_; }

  private:
    descriptor_of descriptor_;
    __gnu_cxx::stdio_filebuf<char> buffer_;
    std::istream stream_;
};
#endif

#ifdef __GLIBCXX__
constexpr bool library_shows_what_a_file_holds = true;
#else
constexpr bool library_shows_what_a_file_holds = false;
#endif

struct stream_kind {
    const char* name;
    std::function<std::unique_ptr<open_input>(const std::string&)> open;
    bool on_a_terminal = false;
    bool takes_back = true;                // unget() after a call gives back its last byte
    bool takes_back_past_a_refill = true;  // also one from before the get area's refill
    // also one that ended the input: a file buffer on a pipe or a terminal
    // has dropped its area at the end, and cannot seek back
    bool takes_back_at_the_end = true;
    // in_avail() shows the input at hand, and so no flush comes before it
    // is taken.
    bool shows_what_is_at_hand = false;
};

std::vector<stream_kind> stream_kinds() {
    std::vector<stream_kind> kinds = {
        {.name = "string",
         .open = [](const std::string& text) { return std::make_unique<string_input>(text); },
         .shows_what_is_at_hand = true},
        // libstdc++'s file buffer tells in_avail() what the file holds;
        // libc++'s says nothing.
        {.name = "ifstream",
         .open = [](const std::string& text) { return std::make_unique<file_stream_input>(text); },
         .shows_what_is_at_hand = library_shows_what_a_file_holds},
        {"one_byte_area",
         [](const std::string& text) {
             return std::make_unique<over_a_buffer>(std::make_unique<chunked_input>(text, 1, 1));
         }},
        {.name = "no_putback_room",
         .open =
             [](const std::string& text) {
                 return std::make_unique<over_a_buffer>(
                     std::make_unique<chunked_input>(text, 4, 0));
             },
         .takes_back_past_a_refill = false},
        {.name = "no_get_area",
         .open =
             [](const std::string& text) {
                 return std::make_unique<over_a_buffer>(std::make_unique<bare_input>(text));
             },
         .takes_back = false},
    };
#ifdef __GLIBCXX__
    using where = descriptor_of::where;
    const struct {
        const char* synced;
        const char* unsynced;
        where at;
    } places[] = {{"synced_pipe", "unsynced_pipe", where::pipe},
                  {"synced_file", "unsynced_file", where::file},
                  {"synced_terminal", "unsynced_terminal", where::terminal}};
    for (const auto& place : places) {
        const where at = place.at;
        kinds.push_back({.name = place.synced,
                         .open = [at](const std::string& text) -> std::unique_ptr<open_input> {
                             return std::make_unique<synced_input>(at, text);
                         },
                         .on_a_terminal = at == where::terminal,
                         .takes_back = a_file_gives_back_its_last_digit,
                         .takes_back_past_a_refill = false,
                         .takes_back_at_the_end = false});
        kinds.push_back({.name = place.unsynced,
                         .open = [at](const std::string& text) -> std::unique_ptr<open_input> {
                             return std::make_unique<unsynced_input>(at, text);
                         },
                         .on_a_terminal = at == where::terminal,
                         .takes_back_at_the_end = at == where::file,
                         .shows_what_is_at_hand = true});
    }
#endif
    return kinds;
}

// Why a kind cannot be had here: a terminal, where there is no
// pseudo-terminal (as in a build chroot).
std::optional<std::string> missing_for(const stream_kind& kind) {
    return kind.on_a_terminal ? no_terminal() : std::nullopt;
}

// One step of a dialogue: a call, with what it returns and the input's
// state after it, or a std::getline() with the line it gets.
struct step {
    bool is_call;
    read_result result;
    std::ios::iostate state;
    std::string line;
};

step asks(read_result result, std::ios::iostate state = std::ios::goodbit) {
    return {.is_call = true, .result = result, .state = state, .line = {}};
}
step line(std::string text) {
    return {.is_call = false, .result = 0, .state = std::ios::goodbit, .line = std::move(text)};
}

constexpr std::ios::iostate at_the_end = std::ios::eofbit | std::ios::failbit;
const read_result no_more = failure(outcome::end_of_input, 0);

struct dialogue_case {
    const char* name;
    std::string input;
    std::vector<step> steps;
    std::string output;
    // A line longer than a terminal takes (4095 bytes, in canonical mode).
    bool long_line = false;
};

const dialogue_case dialogues[] = {
    {"getline_after_each_call",
     "42abc\n17 rest\n",
     {asks(42), line("abc"), asks(17), line(" rest")},
     prompts(2)},
    {"two_numbers_on_a_line", "7 8\n", {asks(7), asks(8), line("")}, prompts(2)},
    {"a_point_ends_a_number", "3.9\n", {asks(3), line(".9")}, prompts(1)},
    {"no_hexadecimal_prefix", "0x10\n", {asks(0), line("x10")}, prompts(1)},
    {"no_octal_prefix", "0010\n", {asks(10), line("")}, prompts(1)},
    {"out_of_range_then_in", "150\n7\n", {asks(7), line("")}, prompts(2)},
    {"text_skipped_with_its_line", "abc 5\n  +5\n", {asks(5), line("")}, prompts(2)},
    {"too_big_for_32_bits", "4294967297\n3\n", {asks(3), line("")}, prompts(2)},
    {"a_sign_alone_then_the_end", "-\n", {asks(no_more, at_the_end)}, prompts(2)},
    {"the_end_at_once", "", {asks(no_more, at_the_end)}, prompts(1)},
    {"a_number_right_at_the_end", "5", {asks(5, std::ios::eofbit)}, prompts(1)},
    {"the_end_after_a_number", "5\n", {asks(5), asks(no_more, at_the_end)}, prompts(2)},
    {"a_line_of_text_past_every_buffer",
     std::string(10000, 'q') + "\n7 rest\n",
     {asks(7), line(" rest")},
     prompts(2),
     true},
    {"a_number_past_every_buffer",
     std::string(5000, ' ') + "-42\n",
     {asks(failure(outcome::end_of_input, 0), at_the_end)},
     prompts(2),
     true},
    {"a_number_across_a_refill",
     std::string(4094, ' ') + "42 rest\n",
     {asks(42), line(" rest")},
     prompts(1),
     true},
};

// Rows named in a failure message, where GoogleTest would show their bytes.
void PrintTo(const stream_kind& kind, std::ostream* os) { *os << kind.name; }
void PrintTo(const dialogue_case& c, std::ostream* os) { *os << c.name; }

using kind_and_dialogue = std::tuple<stream_kind, dialogue_case>;

class on_each_kind : public testing::TestWithParam<kind_and_dialogue> {};

void take_step(std::istream& in, std::ostream& out, const step& s) {
    if (s.is_call) {
        EXPECT_EQ(read_bounded_int(in, out, 0, 100), s.result);
        EXPECT_EQ(in.rdstate(), s.state);
        return;
    }
    std::string text;
    EXPECT_TRUE(std::getline(in, text));
    EXPECT_EQ(text, s.line);
}

TEST_P(on_each_kind, gives_the_numbers_lines_and_states) {
    const auto& [kind, c] = GetParam();
    if (const std::optional<std::string> missing = missing_for(kind)) {
        GTEST_SKIP() << *missing;
    }
    if (kind.on_a_terminal && c.long_line) {
        GTEST_SKIP() << "a terminal's line holds 4095 bytes";
    }
    const std::unique_ptr<open_input> input = kind.open(c.input);
    std::istream& in = input->stream();
    std::ostringstream out;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        take_step(in, out, c.steps[i]);
    }
    EXPECT_EQ(out.str(), c.output);
}

struct kind_and_case_name {
    std::string operator()(const testing::TestParamInfo<kind_and_dialogue>& row) const {
        return std::string(std::get<0>(row.param).name) + "_" + std::get<1>(row.param).name;
    }
};

INSTANTIATE_TEST_SUITE_P(streams, on_each_kind,
                         testing::Combine(testing::ValuesIn(stream_kinds()),
                                          testing::ValuesIn(dialogues)),
                         kind_and_case_name{});

class each_kind : public testing::TestWithParam<stream_kind> {};

struct kind_name {
    std::string operator()(const testing::TestParamInfo<stream_kind>& row) const {
        return row.param.name;
    }
};

// exceptions(eofbit) on a number right at the end: the number is returned,
// and eofbit waits for the next call, whose throw loses nothing.
TEST_P(each_kind, keep_a_number_at_the_end_where_eofbit_would_throw) {
    if (const std::optional<std::string> missing = missing_for(GetParam())) {
        GTEST_SKIP() << *missing;
    }
    const std::unique_ptr<open_input> input = GetParam().open("5");
    std::istream& in = input->stream();
    in.exceptions(std::ios::eofbit);
    std::ostringstream out;
    EXPECT_EQ(read_bounded_int(in, out, 0, 9), 5);  // a throw would fail the test
    EXPECT_FALSE(in.eof());
    bool thrown = false;
    try {
        static_cast<void>(read_bounded_int(in, out, 0, 9));
    } catch (const std::ios::failure&) {
        thrown = true;
    }
    EXPECT_TRUE(thrown);
    EXPECT_TRUE(in.eof());
}

// unget() after a call gives back the last byte the dialogue consumed, as
// after `in >> x`, where the buffer can take it back: also where that byte
// came before the buffer's last refill, where the call had no prompt and
// the number was at hand, and where the number ended the input.
void expect_the_last_digit_back(const stream_kind& kind, const std::string& before,
                                const char* prompt, const std::string& after,
                                std::int32_t number = 42) {
    SCOPED_TRACE(std::to_string(before.size()) + " bytes before, " +
                 (prompt == nullptr ? "a prompt" : "no prompt") + ", " +
                 std::to_string(after.size()) + " after " + std::to_string(number));
    // A first number fills the buffers, so that the second is at hand.
    const std::unique_ptr<open_input> input =
        kind.open("1  " + before + std::to_string(number) + after);
    std::istream& in = input->stream();
    std::ostringstream out;
    for (const int expected : {1, number}) {
        EXPECT_EQ(prompt == nullptr ? read_bounded_int(in, out, -100, 100)
                                    : read_bounded_int(in, out, -100, 100, prompt),
                  expected);
    }
    in.clear();
    in.unget();
    if (!kind.takes_back || (!before.empty() && !kind.takes_back_past_a_refill) ||
        (after.empty() && !kind.takes_back_at_the_end)) {
        // The buffer fails, or gives back a byte it took before.
        EXPECT_FALSE(in.good() && in.peek() == '2');
        return;
    }
    EXPECT_TRUE(in.good());
    std::string rest;
    EXPECT_TRUE(std::getline(in, rest));
    EXPECT_EQ(rest, "2" + after.substr(0, after.find('\n')));
}

TEST_P(each_kind, give_the_last_digit_back_to_unget) {
    if (const std::optional<std::string> missing = missing_for(GetParam())) {
        GTEST_SKIP() << *missing;
    }
    const stream_kind& kind = GetParam();
    const std::string line_end = " rest xxxxxxxxxxxxxxxx\n";
    for (const char* prompt : {static_cast<const char*>(nullptr), ""}) {
        expect_the_last_digit_back(kind, "", prompt, line_end);
        if (!kind.on_a_terminal) {  // a terminal's line holds 4095 bytes
            // The 2 is the last byte of a 4096-byte buffer, and of a 4-byte one.
            expect_the_last_digit_back(kind, std::string(4091, ' '), prompt, line_end);
        }
    }
    expect_the_last_digit_back(kind, "", nullptr, "");
    expect_the_last_digit_back(kind, "", nullptr, "", -42);
}

// The same with no prompt, as in many calls in a row, where the number is
// taken from what is at hand.
TEST_P(each_kind, take_many_numbers_in_a_row_with_no_prompt) {
    if (const std::optional<std::string> missing = missing_for(GetParam())) {
        GTEST_SKIP() << *missing;
    }
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text += std::to_string(i % 200 - 50) + (i % 7 == 0 ? "\n" : " ");
    }
    // The last number too is at hand, with as much after it as a number
    // at hand needs.
    const std::string after = " xxxxxxxxxxxx";
    const std::unique_ptr<open_input> input = GetParam().open(text + "77" + after + "\n");
    std::istream& in = input->stream();
    std::ostringstream out;
    for (int i = 0; i < 3000; ++i) {
        const int expected = i % 200 - 50;
        if (expected >= -40 && expected <= 140) {
            ASSERT_EQ(read_bounded_int(in, out, -40, 140, ""), expected) << "number " << i;
        }
    }
    EXPECT_EQ(read_bounded_int(in, out, -40, 140, ""), 77);
    in.unget();
    EXPECT_EQ(in.good(), GetParam().takes_back);
    in.clear();
    std::string rest;
    EXPECT_TRUE(std::getline(in >> std::ws, rest));
    EXPECT_EQ(rest, GetParam().takes_back ? "7" + after : after.substr(1));
    EXPECT_EQ(out.str(), "");
}

// Output with no put area that holds `room` bytes, then no more.
class output_with_room : public std::streambuf {
  public:
    explicit output_with_room(std::size_t room) : room_(room) {}

  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()) || room_ == 0) {
            return traits_type::eof();
        }
        --room_;
        return c;
    }

  private:
    std::size_t room_;
};

// A write that fails at the second prompt: the outcome, the states, and the
// input from the line end after the rejected number on; or from the start,
// where the first prompt waited unflushed in the output's buffer, since the
// answer was at hand, and may have been lost with the second.
TEST_P(each_kind, leave_the_input_where_a_failed_write_stopped) {
    if (const std::optional<std::string> missing = missing_for(GetParam())) {
        GTEST_SKIP() << *missing;
    }
    const std::unique_ptr<open_input> input = GetParam().open("150\n7\n");
    std::istream& in = input->stream();
    output_with_room buffer(prompts(1).size());
    std::ostream out(&buffer);
    EXPECT_EQ(read_bounded_int(in, out, 0, 100), failure(outcome::write_failed, EIO));
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(in.rdstate(), std::ios::goodbit);
    std::string text;
    EXPECT_TRUE(std::getline(in, text));
    EXPECT_EQ(text, GetParam().shows_what_is_at_hand ? "150" : "");
    EXPECT_TRUE(std::getline(in, text));
    EXPECT_EQ(text, "7");
}

INSTANTIATE_TEST_SUITE_P(streams, each_kind, testing::ValuesIn(stream_kinds()), kind_name{});

#ifdef __GLIBCXX__
// The end of the input is final on a synced terminal too, where more may be
// typed after Ctrl-D: a number right at the end is taken, and its last
// digit remembered for unget(), without losing the end.
TEST(synced_terminal, keeps_the_end_after_a_number_right_at_it) {
    if (const std::optional<std::string> missing = no_terminal()) {
        GTEST_SKIP() << *missing;
    }
    const pseudo_terminal terminal = open_terminal();
    write_all(terminal.master,
              "5\x04\x04"
              "6\n");
    std::FILE* file = fdopen(terminal.terminal, "r");
    ASSERT_NE(file, nullptr);
    {
        __gnu_cxx::stdio_sync_filebuf<char> buffer(file);
        std::istream in(&buffer);
        std::ostringstream out;
        EXPECT_EQ(read_bounded_int(in, out, 0, 9), 5);
        EXPECT_EQ(in.rdstate(), std::ios::eofbit);
        in.clear();
        EXPECT_EQ(read_bounded_int(in, out, 0, 9), no_more);
        EXPECT_NE(std::feof(file), 0);
    }
    static_cast<void>(std::fclose(file));
    close(terminal.master);
}

// A wide-oriented FILE is refused, and neither stream's state is touched.
TEST(synced_streams, refuse_a_wide_oriented_file_and_set_no_state) {
    test_pipe input("7\n");
    std::FILE* file = fdopen(input.read_fd, "r");
    ASSERT_NE(file, nullptr);
    input.read_fd = -1;
    ASSERT_GT(fwide(file, 1), 0);
    {
        __gnu_cxx::stdio_sync_filebuf<char> buffer(file);
        std::istream in(&buffer);
        std::ostringstream out;
        EXPECT_EQ(read_bounded_int(in, out, 0, 9), failure(outcome::refused, EINVAL));
        EXPECT_TRUE(in.good());
        EXPECT_TRUE(out.good());
        EXPECT_EQ(out.str(), "");
    }
    static_cast<void>(std::fclose(file));
}

// An output FILE under a synced stream is judged as the FILE entries judge
// it, whatever the input: wide-oriented, refused; with its error indicator
// set, not written. Neither reads the input.
// All that `file` holds, from its start.
std::string all_of(std::FILE* file) {
    std::rewind(file);
    std::string text(256, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), file));
    return text;
}

// A call on "7\n" with a synced output over `file`: its result, the
// output's state, and how much of the input is left.
void expect_a_call_on(std::FILE* file, const read_result& result, std::ios::iostate out_state,
                      long left) {
    std::istringstream in("7\n");
    __gnu_cxx::stdio_sync_filebuf<char> buffer(file);
    std::ostream out(&buffer);
    EXPECT_EQ(read_bounded_int(in, out, 0, 9), result);
    EXPECT_EQ(out.rdstate(), out_state);
    EXPECT_TRUE(in.good());
    EXPECT_EQ(in.rdbuf()->in_avail(), left);
}

TEST(synced_streams, judge_an_output_file_before_any_read) {
    std::FILE* wide = std::tmpfile();
    ASSERT_GT(fwide(wide, 1), 0);
    std::FILE* failed = std::fopen("/dev/null", "r");
    ASSERT_NE(failed, nullptr);
    ASSERT_EQ(std::fputc('x', failed), EOF);
    std::FILE* good = std::tmpfile();
    ASSERT_NE(good, nullptr);
    const struct {
        const char* name;
        std::FILE* file;
        read_result result;
        std::ios::iostate out_state;
        long left;  // of the input
    } rows[] = {{"wide", wide, failure(outcome::refused, EINVAL), std::ios::goodbit, 2},
                {"failed", failed, failure(outcome::write_failed, EIO), std::ios::badbit, 2},
                {"good", good, 7, std::ios::goodbit, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expect_a_call_on(row.file, row.result, row.out_state, row.left);
    }
    EXPECT_EQ(all_of(good), prompts(1, 0, 9));
    for (std::FILE* file : {good, failed, wide}) {
        static_cast<void>(std::fclose(file));
    }
}

// A read that fails is a read error, not the end: synced, with the FILE's
// errno; unsynced, the file buffer's exception, as EIO.
TEST(streams_on_a_descriptor, say_a_read_error_as_one) {
    const int folder = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    std::FILE* file = fdopen(dup(folder), "r");
    ASSERT_NE(file, nullptr);
    {
        __gnu_cxx::stdio_sync_filebuf<char> buffer(file);
        std::istream in(&buffer);
        std::ostringstream out;
        EXPECT_EQ(read_bounded_int(in, out, 0, 9), failure(outcome::read_error, EISDIR));
        EXPECT_EQ(in.rdstate(), std::ios::badbit);
    }
    static_cast<void>(std::fclose(file));
    __gnu_cxx::stdio_filebuf<char> buffer(folder, std::ios::in);
    std::istream in(&buffer);
    std::ostringstream out;
    EXPECT_EQ(read_bounded_int(in, out, 0, 9), failure(outcome::read_error, EIO));
    EXPECT_EQ(in.rdstate(), std::ios::badbit);
}
#endif

}  // namespace
}  // namespace parity::tests
