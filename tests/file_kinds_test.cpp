// The dialogue on every kind of output FILE a C library makes, each with
// every buffering, through parity/reader.h, the C++ FILE overload and
// synced C++ streams: what it writes lands in order between the caller's
// own text, and nothing lands past a buffer. Then what two threads on two
// FILEs, a FILE for both sides, a stream for both sides, and a synced
// stream after a call must never come to.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef __GLIBCXX__
#include <ext/stdio_sync_filebuf.h>
#endif

#include "case_table.hpp"
#include "child_process.hpp"
#include "cpp_file_reader.hpp"
#include "guarded_memory.hpp"
#include "prompt_text.hpp"
#include "temporary_file.hpp"
#include <parity/reader.h>
#include <parity/streams.hpp>

namespace parity::tests {
namespace {

using tests::PrintTo;

using entry = file_entry;
const auto& entries = every_file_entry;

// All that is left in `file`.
std::string rest_of(std::FILE* file) {
    std::string text;
    for (int c = std::getc(file); c != EOF; c = std::getc(file)) {
        text += static_cast<char>(c);
    }
    return text;
}

// A FILE over `text`, a temporary file's, read from its start.
std::FILE* input_of(const std::string& text) {
    std::FILE* in = std::tmpfile();
    EXPECT_NE(in, nullptr);
    EXPECT_GE(std::fputs(text.c_str(), in), 0);
    std::rewind(in);
    return in;
}

// Reads `fd` to its end on a thread of its own, so that writes to the
// other end never wait for long.
class drain {
  public:
    explicit drain(int fd) : fd_(fd), thread_([this] { got_ = read_rest(fd_); }) {}
    ~drain() {
        if (thread_.joinable()) {
            thread_.join();
        }
        close(fd_);
    }
    drain(const drain&) = delete;
    drain& operator=(const drain&) = delete;

    // All that came, once the writing end is closed.
    std::string all() {
        thread_.join();
        return got_;
    }

  private:
    int fd_;
    std::string got_;
    std::thread thread_;
};

// An output FILE under test, and all that reached where it writes.
class output_under_test {
  public:
    virtual ~output_under_test() = default;
    output_under_test() = default;
    output_under_test(const output_under_test&) = delete;
    output_under_test& operator=(const output_under_test&) = delete;

    std::FILE* file = nullptr;
    // Closes the FILE, and returns what reached its file, device or memory.
    virtual std::string closed_and_written() = 0;
};

class named_file : public output_under_test {
  public:
    explicit named_file(const char* mode) : file_("") { file = std::fopen(path(), mode); }
    std::string closed_and_written() override {
        static_cast<void>(std::fclose(file));
        return file_.contents();
    }

  private:
    const char* path() const { return file_.path.c_str(); }
    temporary_file file_;
};

class temporary : public output_under_test {
  public:
    temporary() { file = std::tmpfile(); }
    std::string closed_and_written() override {
        static_cast<void>(std::fflush(file));
        std::rewind(file);
        std::string text = rest_of(file);
        static_cast<void>(std::fclose(file));
        return text;
    }
};

// The writing end of a pipe, or one end of a socket pair opened "r+", whose
// other end is drained.
class over_a_descriptor : public output_under_test {
  public:
    over_a_descriptor(bool socket, const char* mode) {
        int fds[2] = {-1, -1};
        if (socket) {
            EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        } else {
            EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
            std::swap(fds[0], fds[1]);
        }
        file = fdopen(fds[0], mode);
        drain_ = std::make_unique<drain>(fds[1]);
    }
    std::string closed_and_written() override {
        static_cast<void>(std::fclose(file));
        return drain_->all();
    }

  private:
    std::unique_ptr<drain> drain_;
};

// A pseudo-terminal, opened again by the name of its terminal side, as
// /dev/tty is: glibc line-buffers such a FILE by itself. Raw, so that what
// is written comes out as it is.
class terminal : public output_under_test {
  public:
    explicit terminal(const char* mode) {
        pair_ = open_terminal();
        termios raw{};
        EXPECT_EQ(tcgetattr(pair_.terminal, &raw), 0);
        cfmakeraw(&raw);
        EXPECT_EQ(tcsetattr(pair_.terminal, TCSANOW, &raw), 0);
        file = std::fopen(ttyname(pair_.terminal), mode);
        EXPECT_NE(file, nullptr);
        close(pair_.terminal);
        drain_ = std::make_unique<drain>(pair_.master);
    }
    std::string closed_and_written() override {
        static_cast<void>(std::fclose(file));
        // The master reads EIO once no terminal side is open.
        return drain_->all();
    }

  private:
    pseudo_terminal pair_;
    std::unique_ptr<drain> drain_;
};

class memory_stream : public output_under_test {
  public:
    memory_stream() { file = open_memstream(&data_, &size_); }
    ~memory_stream() override { std::free(data_); }  // NOLINT(cppcoreguidelines-no-malloc)
    std::string closed_and_written() override {
        static_cast<void>(std::fclose(file));
        return {data_, size_};
    }

  private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

class fixed_memory : public output_under_test {
  public:
    fixed_memory() : memory_(1 << 20) { file = fmemopen(memory_.data(), memory_.size(), "w"); }
    std::string closed_and_written() override {
        static_cast<void>(std::fflush(file));
        const long size = std::ftell(file);
        static_cast<void>(std::fclose(file));
        return {memory_.data(), static_cast<std::size_t>(size)};
    }

  private:
    std::vector<char> memory_;
};

// A FILE of the caller's own functions. (glibc takes a cookie's short
// write for an error.)
class cookie : public output_under_test {
  public:
    cookie() {
        cookie_io_functions_t calls{};
        calls.write = [](void* to, const char* data, std::size_t size) -> ssize_t {
            static_cast<std::string*>(to)->append(data, size);
            return static_cast<ssize_t>(size);
        };
        file = fopencookie(&written_, "w", calls);
    }
    std::string closed_and_written() override {
        static_cast<void>(std::fclose(file));
        return written_;
    }

  private:
    std::string written_;
};

struct output_kind {
    const char* name;
    std::function<std::unique_ptr<output_under_test>()> open;
    bool on_a_terminal = false;
    // glibc's memory stream keeps a buffer of its own, and crashes in
    // fputs() alone once setvbuf() changed it.
    bool takes_setvbuf = true;
};

template <class Kind, class... Args>
std::function<std::unique_ptr<output_under_test>()> opening(Args... args) {
    return [=] { return std::make_unique<Kind>(args...); };
}

const output_kind output_kinds[] = {
    {"file_w", opening<named_file>("w")},
    {"file_w_plus", opening<named_file>("w+")},
    {"file_r_plus", opening<named_file>("r+")},
    {"file_a_plus", opening<named_file>("a+")},
    {"tmpfile", opening<temporary>()},
    {"pipe", opening<over_a_descriptor>(false, "w")},
    {"socket_r_plus", opening<over_a_descriptor>(true, "r+")},
    {"open_memstream", opening<memory_stream>(), false, false},
    {"fmemopen", opening<fixed_memory>()},
    {"fopencookie", opening<cookie>()},
    {"terminal_w_plus", opening<terminal>("w+"), true},
    {"terminal_r_plus", opening<terminal>("r+"), true},
};

// How the FILE is buffered before its first use: as it was opened, or by
// setvbuf(), with the C library's buffer or a small one of the caller's
// that lies against a page that faults when touched.
struct buffering {
    const char* name;
    int mode;  // -1: as opened
    std::size_t callers = 0;
};

const buffering bufferings[] = {
    {"as_opened", -1},
    {"full", _IOFBF},
    {"line", _IOLBF},
    {"none", _IONBF},
    {"callers_200_bytes_line", _IOLBF, 200},
    {"callers_16_bytes_full", _IOFBF, 16},
};

using output_row = std::tuple<entry, output_kind, buffering>;

struct output_row_name {
    std::string operator()(const testing::TestParamInfo<output_row>& row) const {
        return std::string(std::get<0>(row.param).name) + "_" + std::get<1>(row.param).name + "_" +
               std::get<2>(row.param).name;
    }
};

class on_each_output : public testing::TestWithParam<output_row> {};

// One dialogue on a new output of `kind`, buffered as `buffered` says: the
// prompts land between the caller's text, once each, and the input after
// the number is left.
void expect_the_prompts_in_order(const entry& reader, const output_kind& kind,
                                 const buffering& buffered, const char* prompt,
                                 const std::string& answers, const std::string& prompts) {
    guarded_memory memory(buffered.callers);
    const std::unique_ptr<output_under_test> out = kind.open();
    ASSERT_NE(out->file, nullptr);
    if (buffered.mode >= 0) {
        char* const own = buffered.callers > 0 ? memory.at_end(buffered.callers).data() : nullptr;
        ASSERT_EQ(std::setvbuf(out->file, own, buffered.mode, buffered.callers), 0);
    }
    std::FILE* in = input_of(answers);
    ASSERT_GE(std::fputs("caller ", out->file), 0);
    std::int32_t number = -1;
    EXPECT_EQ(reader.call(in, out->file, 0, 100, prompt, &number), PARITY_NUMBER);
    EXPECT_EQ(number, 7);
    ASSERT_GE(std::fputs(" after", out->file), 0);
    EXPECT_EQ(rest_of(in), " rest\n");
    static_cast<void>(std::fclose(in));
    const std::string written = out->closed_and_written();
    EXPECT_TRUE(written == "caller " + prompts + " after")
        << written.size() << " bytes written: " << written.substr(0, 200);
}

// Rejected numbers enough to fill every buffer many times, and a prompt
// longer than any buffer.
TEST_P(on_each_output, writes_every_prompt_once_in_order) {
    const auto& [reader, kind, buffered] = GetParam();
    if (kind.on_a_terminal) {
        if (const std::optional<std::string> missing = no_terminal()) {
            GTEST_SKIP() << *missing;
        }
    }
    {
        SCOPED_TRACE("the built-in prompt");
        expect_the_prompts_in_order(reader, kind, buffered, nullptr,
                                    repeated("150\n", 300) + "7 rest\n", prompts(301));
    }
    const std::string long_prompt = distinct_bytes(5000);
    SCOPED_TRACE("a long prompt");
    expect_the_prompts_in_order(reader, kind, buffered, long_prompt.c_str(), "150 150 7 rest\n",
                                repeated(long_prompt, 3));
}

// Each entry, kind and buffering, but the bufferings a kind cannot take.
std::vector<output_row> output_rows() {
    std::vector<output_row> rows;
    for (const entry& e : entries) {
        for (const output_kind& kind : output_kinds) {
            for (const buffering& b : bufferings) {
                if (kind.takes_setvbuf || b.mode < 0) {
                    rows.emplace_back(e, kind, b);
                }
            }
        }
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(kinds, on_each_output, testing::ValuesIn(output_rows()),
                         output_row_name{});

class file_entries : public testing::TestWithParam<entry> {
  protected:
    static const entry& reader() { return GetParam(); }
};

// Writes `text` to `fd` a few bytes at a time, as a person or a program
// answering in pieces would, so that reads meet empty buffers mid-number;
// stops where a write fails, once the reader has gone.
void write_in_pieces(int fd, const std::string& text) {
    for (std::size_t at = 0; at < text.size(); at += 5) {
        const std::string_view piece = std::string_view(text).substr(at, 5);
        if (write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) {
            return;
        }
    }
}

// Two threads, each reading one FILE of a socket pair opened "r+" and
// prompting on the other's: neither holds its input's lock while it waits
// for the other's, and both calls return. Each either gets its number or
// says its write failed: a write to a FILE that holds another thread's
// unread input needs a seek that a socket refuses, as fputs() would find.
// In a child process of its own, which is ended if it has not finished in
// time.
void expect_swapped_pairs_to_finish(const entry& reader) {
    constexpr int rejected = 3000;
    const std::string answers = repeated("150 ", rejected) + "7\n";
    int first[2] = {-1, -1};
    int second[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, first), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, second), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        static_cast<void>(signal(SIGPIPE, SIG_IGN));
        std::FILE* c1 = fdopen(first[0], "r+");
        std::FILE* c2 = fdopen(second[0], "r+");
        std::thread peers[] = {
            std::thread([&] { write_in_pieces(first[1], answers); }),
            std::thread([&] { write_in_pieces(second[1], answers); }),
            std::thread([&] { static_cast<void>(read_rest(first[1])); }),
            std::thread([&] { static_cast<void>(read_rest(second[1])); }),
        };
        std::int32_t numbers[2] = {-1, -1};
        parity_outcome outcomes[2] = {PARITY_REFUSED, PARITY_REFUSED};
        std::thread a([&] { outcomes[0] = reader.call(c1, c2, 0, 100, nullptr, &numbers[0]); });
        std::thread b([&] { outcomes[1] = reader.call(c2, c1, 0, 100, nullptr, &numbers[1]); });
        a.join();
        b.join();
        static_cast<void>(std::fclose(c1));
        static_cast<void>(std::fclose(c2));
        for (std::thread& peer : peers) {
            peer.join();
        }
        bool right = true;
        for (int i = 0; i < 2; ++i) {
            right = right && ((outcomes[i] == PARITY_NUMBER && numbers[i] == 7) ||
                              outcomes[i] == PARITY_WRITE_FAILED);
        }
        std::_Exit(right ? 0 : 2);
    }
    close(first[0]);
    close(first[1]);
    close(second[0]);
    close(second[1]);
    int status = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds{60};
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds{5});
    }
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the two calls did not finish: a deadlock";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a wrong number, or an outcome no write failure explains";
}

TEST_P(file_entries, on_swapped_pairs_in_two_threads_never_deadlock) {
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        expect_swapped_pairs_to_finish(reader());
    }
}

// One FILE for both, opened "r+" on a socket: the prompt's write puts the
// FILE's buffer to output, and what it held of the input is gone. The next
// read gets what the peer sent and nothing else: never the prompts.
TEST_P(file_entries, with_one_file_for_both_give_back_only_bytes_read) {
    int pair[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const std::string sent = repeated("150 ", 22) + "7 rest of the line\n";
    ASSERT_EQ(write(pair[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    ASSERT_EQ(shutdown(pair[1], SHUT_WR), 0);
    std::FILE* both = fdopen(pair[0], "r+");
    ASSERT_NE(both, nullptr);
    std::int32_t number = -1;
    static_cast<void>(reader().call(both, both, 0, 100, "> ", &number));
    std::clearerr(both);
    const std::string next = rest_of(both);
    EXPECT_EQ(next.find('>'), std::string::npos) << next;
    EXPECT_NE(sent.find(next), std::string::npos) << next;
    static_cast<void>(std::fclose(both));
    close(pair[1]);
}

INSTANTIATE_TEST_SUITE_P(entries, file_entries, testing::ValuesIn(entries), case_name{});

// One stringstream for both: what is put would overwrite what is still to
// get, so the call is refused, and the stream keeps its input.
TEST(streams, with_one_string_buffer_for_both_are_refused) {
    std::stringstream both("150\n7\n");
    EXPECT_EQ(read_bounded_int(both, both, 0, 100).error(),
              (read_failure{outcome::refused, EINVAL}));
    EXPECT_TRUE(both.good());
    EXPECT_EQ(both.str(), "150\n7\n");
    std::int32_t first = 0;
    EXPECT_TRUE(both >> first);
    EXPECT_EQ(first, 150);
}

// errno is left as it was after a call that came to a number or the end,
// through every overload.
TEST(streams, leave_errno_as_it_was) {
    std::istringstream in("150 7\n");
    std::ostringstream out;
    errno = ERANGE;
    EXPECT_EQ(read_bounded_int(in, out, 0, 100), 7);
    EXPECT_EQ(errno, ERANGE);
    errno = ERANGE;
    EXPECT_EQ(read_bounded_int(in, out, 0, 100, "").error().what, outcome::end_of_input);
    EXPECT_EQ(errno, ERANGE);
}

#ifdef __GLIBCXX__

// A synced stream over `file`, as std::cin is over stdin.
struct synced {
    explicit synced(std::FILE* f) : file(f), buffer(f), stream(&buffer) {}
    std::FILE* file;
    __gnu_cxx::stdio_sync_filebuf<char> buffer;
    std::istream stream;
};

// A number whose last digit ends the FILE's buffer: the call leaves the FILE
// as a read would, so that sync(), as a program makes before it hands the
// input on, sets the descriptor's offset right after the number.
TEST(synced_streams, hand_the_input_on_right_after_a_number_that_ends_a_buffer) {
    const temporary_file file(std::string(4094, ' ') + "42 rest");
    std::FILE* f = std::fopen(file.path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::setvbuf(f, nullptr, _IOFBF, 4096), 0);
    synced in(f);
    std::ostringstream out;
    EXPECT_EQ(read_bounded_int(in.stream, out, 0, 100, ""), 42);
    EXPECT_EQ(in.stream.sync(), 0);
    EXPECT_EQ(lseek(fileno(f), 0, SEEK_CUR), 4096);
    EXPECT_EQ(read_rest(fileno(f)), " rest");
    static_cast<void>(std::fclose(f));
}

// unget() after a call gives back a byte the call consumed, or fails; never
// one read before the call.
TEST(synced_streams, give_unget_no_byte_from_before_the_call) {
    const struct {
        const char* name;
        std::string input;
        const char* prompt;
    } rows[] = {
        {"the end after text", "Xabc\n", ""},
        {"a number at the very end", "X5", nullptr},
        {"a number at hand", "X5            \n", ""},
        {"a number read in the dialogue", "X150 5\n", "> "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::FILE* f = input_of(row.input);
        synced in(f);
        std::ostringstream out;
        EXPECT_EQ(in.stream.get(), 'X');
        static_cast<void>(row.prompt != nullptr ? read_bounded_int(in.stream, out, 0, 9, row.prompt)
                                                : read_bounded_int(in.stream, out, 0, 9));
        in.stream.clear();
        in.stream.unget();
        if (in.stream.good()) {
            EXPECT_NE(in.stream.get(), 'X');
        }
        static_cast<void>(std::fclose(f));
    }
}

#endif

}  // namespace
}  // namespace parity::tests
