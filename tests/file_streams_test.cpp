// The dialogue on C stdio FILE streams, through parity/reader.h and through
// the C++ overload, in-process: signals while it waits, non-blocking input,
// two threads on one FILE, the caller's own text before a call with no
// prompt, what a read error cut short, wide-oriented FILEs, what is left
// for the next reader, and the prompts out before every wait.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "case_table.hpp"
#include "cpp_file_reader.hpp"
#include "prompt_text.hpp"
#include "temporary_file.hpp"
#include "test_pipe.hpp"
#include <parity/reader.h>
#include <parity/streams.hpp>

namespace parity::tests {
namespace {

// The rows of this file's tables are named in failure messages too: the
// lookup that finds PrintTo() looks only here for them.
using tests::PrintTo;

#ifdef PARITY_PORTABLE_STDIO
constexpr bool read_in_place = false;
#else
constexpr bool read_in_place = true;
#endif

// A call of the reader on FILE streams, as parity/reader.h declares it.
using entry = file_entry;
const auto& entries = every_file_entry;

// What one call came to.
struct call_result {
    parity_outcome outcome;
    std::int32_t number;
    int error;  // errno after the call

    friend bool operator==(const call_result&, const call_result&) = default;
    friend std::ostream& operator<<(std::ostream& os, const call_result& r) {
        return os << "{outcome " << r.outcome << ", number " << r.number << ", errno " << r.error
                  << "}";
    }
};

call_result call(const entry& e, std::FILE* in, std::FILE* out, std::int32_t lower,
                 std::int32_t upper, const char* prompt) {
    std::int32_t number = -1;
    errno = 0;
    const parity_outcome outcome = e.call(in, out, lower, upper, prompt, &number);
    return {outcome, number, errno};
}

call_result a_number(std::int32_t n) { return {PARITY_NUMBER, n, 0}; }

// All that is left in `file`.
std::string rest_of(std::FILE* file) {
    std::string text;
    for (int c = std::getc(file); c != EOF; c = std::getc(file)) {
        text += static_cast<char>(c);
    }
    return text;
}

// Everything in the FILE `out`, a temporary file, from its start.
std::string written_to(std::FILE* out) {
    static_cast<void>(std::fflush(out));
    std::rewind(out);
    return rest_of(out);
}

// The calling thread's own id, for /proc.
pid_t this_thread() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Whether thread `tid` of this process sleeps (blocked in a call), by its
// state in /proc; false where that cannot be read.
bool sleeps(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t after_name = line.rfind(')');
    return after_name != std::string::npos && after_name + 2 < line.size() &&
           line[after_name + 2] == 'S';
}

// Waits until thread `tid` sleeps, seen twice a few milliseconds apart;
// false if it has not within ten seconds.
bool wait_until_sleeping(pid_t tid) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds{10};
    while (std::chrono::steady_clock::now() < limit) {
        if (sleeps(tid)) {
            std::this_thread::sleep_for(std::chrono::milliseconds{5});
            if (sleeps(tid)) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }
    return false;
}

// SIGUSR1 caught, without SA_RESTART, for as long as it lives: a call it
// interrupts fails with EINTR.
struct interrupting_signal {
    struct sigaction before {};
    interrupting_signal() {
        struct sigaction act {};
        act.sa_handler = [](int) {};
        sigemptyset(&act.sa_mask);
        act.sa_flags = 0;
        sigaction(SIGUSR1, &act, &before);
    }
    ~interrupting_signal() { sigaction(SIGUSR1, &before, nullptr); }
    interrupting_signal(const interrupting_signal&) = delete;
    interrupting_signal& operator=(const interrupting_signal&) = delete;
};

bool proc_is_readable() { return sleeps(this_thread()) || std::ifstream("/proc/self/stat").good(); }

// A FILE over a new descriptor `fd`, which it owns.
std::FILE* file_over(int& fd, const char* mode) {
    std::FILE* file = fdopen(fd, mode);
    EXPECT_NE(file, nullptr);
    fd = -1;
    return file;
}

// A row of a table run through each entry, and its name: the entry's and
// the case's.
template <class Case>
using through_an_entry = std::tuple<entry, Case>;

template <class Case, std::size_t size>
auto through_each_entry(const Case (&rows)[size]) {
    return testing::Combine(testing::ValuesIn(entries), testing::ValuesIn(rows));
}

struct entry_and_case_name {
    template <named_case Case>
    std::string operator()(const testing::TestParamInfo<through_an_entry<Case>>& row) const {
        return std::string(std::get<0>(row.param).name) + "_" + std::get<1>(row.param).name;
    }
};

class file_entries : public testing::TestWithParam<entry> {
  protected:
    static const entry& reader() { return GetParam(); }
};

// A signal while the call waits for input is no read error: the read is
// made again, and the FILE's error indicator that it set is cleared.
void expect_to_go_on_after_a_signal(const entry& reader, bool nonblocking) {
    const interrupting_signal signal;
    test_pipe input;
    if (nonblocking) {
        fcntl(input.read_fd, F_SETFL, fcntl(input.read_fd, F_GETFL) | O_NONBLOCK);
    }
    std::FILE* in = file_over(input.read_fd, "r");
    std::FILE* out = std::tmpfile();
    const pid_t tid = this_thread();
    const pthread_t self = pthread_self();
    std::thread typist([&] {
        // "1", a signal in the middle of the number, then "5\n7\n".
        if (wait_until_sleeping(tid)) {
            EXPECT_EQ(write(input.write_fd, "1", 1), 1);
        }
        if (wait_until_sleeping(tid)) {
            pthread_kill(self, SIGUSR1);
        }
        if (wait_until_sleeping(tid)) {
            EXPECT_EQ(write(input.write_fd, "5\n7\n", 4), 4);
        }
        input.close_write_fd();
    });
    EXPECT_EQ(call(reader, in, out, 0, 100, nullptr), a_number(15));
    EXPECT_EQ(std::ferror(in), 0);
    EXPECT_EQ(call(reader, in, out, 0, 100, nullptr), a_number(7));
    typist.join();
    EXPECT_EQ(written_to(out), prompts(2));
    static_cast<void>(std::fclose(out));
    static_cast<void>(std::fclose(in));
}

TEST_P(file_entries, go_on_after_a_signal_while_they_wait_for_input) {
    if (!proc_is_readable()) {
        GTEST_SKIP() << "no /proc to see the thread sleep";
    }
    // Blocking in read(2), and non-blocking, waiting in poll(2).
    for (const bool nonblocking : {false, true}) {
        SCOPED_TRACE(nonblocking ? "non-blocking" : "blocking");
        expect_to_go_on_after_a_signal(reader(), nonblocking);
    }
}

// A signal while a prompt's write waits on a full pipe: the C library drops
// the buffer whose write it interrupted, as it would for fputs() and
// fflush(), and the call says so with EINTR; the input keeps the answer that
// prompt asked for.
TEST_P(file_entries, fail_a_write_that_a_signal_interrupted) {
    if (!proc_is_readable()) {
        GTEST_SKIP() << "no /proc to see the thread sleep";
    }
    const interrupting_signal signal;
    test_pipe input("7\n");
    full_pipe output;
    std::FILE* in = file_over(input.read_fd, "r");
    std::FILE* out = file_over(output.write_fd, "w");
    const pid_t tid = this_thread();
    const pthread_t self = pthread_self();
    std::atomic<bool> returned = false;
    std::thread interrupter([&] {
        if (wait_until_sleeping(tid)) {
            pthread_kill(self, SIGUSR1);
        }
        // Drains the pipe once the call has returned, so that the close
        // below does not wait.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds{10};
        while (!returned && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds{1});
        }
        std::string block(65536, '\0');
        for (ssize_t n = 0; (n = read(output.read_fd, block.data(), block.size())) > 0;) {
        }
    });
    const call_result result = call(reader(), in, out, 0, 100, nullptr);
    returned = true;
    static_cast<void>(std::fclose(out));
    interrupter.join();
    EXPECT_EQ(result, (call_result{PARITY_WRITE_FAILED, -1, EINTR}));
    EXPECT_EQ(rest_of(in), "7\n");
    static_cast<void>(std::fclose(in));
}

// A FILE over a non-blocking descriptor waits in poll() for the input, as
// a blocking read would (a spinning one never sleeps), and keeps no error.
TEST_P(file_entries, wait_for_non_blocking_input) {
    if (!proc_is_readable()) {
        GTEST_SKIP() << "no /proc to see the thread sleep";
    }
    test_pipe input;
    fcntl(input.read_fd, F_SETFL, fcntl(input.read_fd, F_GETFL) | O_NONBLOCK);
    std::FILE* in = file_over(input.read_fd, "r");
    std::FILE* out = std::tmpfile();
    const pid_t tid = this_thread();
    std::atomic<bool> slept = false;
    std::thread typist([&] {
        slept = wait_until_sleeping(tid);
        EXPECT_EQ(write(input.write_fd, "7\n", 2), 2);
        if (wait_until_sleeping(tid)) {
            EXPECT_EQ(write(input.write_fd, "8\n", 2), 2);
        }
        input.close_write_fd();
    });
    EXPECT_EQ(call(reader(), in, out, 0, 100, nullptr), a_number(7));
    EXPECT_EQ(std::ferror(in), 0);
    EXPECT_EQ(call(reader(), in, out, 0, 100, nullptr), a_number(8));
    typist.join();
    EXPECT_TRUE(slept) << "the wait did not sleep";
    static_cast<void>(std::fclose(out));
    static_cast<void>(std::fclose(in));
}

// Descriptor 0 is a descriptor to wait on like any other: a non-blocking
// standard input, as a parent may leave it, is waited for.
TEST_P(file_entries, wait_for_a_non_blocking_descriptor_0) {
    if (!proc_is_readable()) {
        GTEST_SKIP() << "no /proc to see the thread sleep";
    }
    test_pipe input;
    fcntl(input.read_fd, F_SETFL, fcntl(input.read_fd, F_GETFL) | O_NONBLOCK);
    const int saved = dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(dup2(input.read_fd, STDIN_FILENO), STDIN_FILENO);
    int fd = STDIN_FILENO;
    std::FILE* in = file_over(fd, "r");
    std::FILE* out = std::tmpfile();
    const pid_t tid = this_thread();
    std::thread typist([&] {
        if (wait_until_sleeping(tid)) {
            EXPECT_EQ(write(input.write_fd, "7\n", 2), 2);
        }
        input.close_write_fd();
    });
    EXPECT_EQ(call(reader(), in, out, 0, 100, nullptr), a_number(7));
    typist.join();
    static_cast<void>(std::fclose(out));
    static_cast<void>(std::fclose(in));
    EXPECT_EQ(dup2(saved, STDIN_FILENO), STDIN_FILENO);
    close(saved);
}

// A FILE with no descriptor to wait on, whose read says EAGAIN.
TEST_P(file_entries, say_eagain_from_a_file_with_no_descriptor_as_a_read_error) {
    cookie_io_functions_t calls{};
    calls.read = [](void*, char*, std::size_t) -> ssize_t {
        errno = EAGAIN;
        return -1;
    };
    std::FILE* in = fopencookie(nullptr, "r", calls);
    ASSERT_NE(in, nullptr);
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(call(reader(), in, out, 0, 100, nullptr),
              (call_result{PARITY_READ_ERROR, -1, EAGAIN}));
    static_cast<void>(std::fclose(out));
    static_cast<void>(std::fclose(in));
}

// A read that fails is a read error with its errno, whatever the errno
// (EPERM, below EINTR, too), and EIO where it set none; it is not made again.
TEST_P(file_entries, say_the_errno_of_a_failed_read) {
    for (const int error : {EPERM, 0}) {
        SCOPED_TRACE(error);
        struct failing {
            int error;
            int reads = 0;
        } source{.error = error};
        cookie_io_functions_t calls{};
        calls.read = [](void* cookie, char*, std::size_t) -> ssize_t {
            failing& from = *static_cast<failing*>(cookie);
            ++from.reads;
            errno = from.error;
            return -1;
        };
        std::FILE* in = fopencookie(&source, "r", calls);
        ASSERT_NE(in, nullptr);
        std::FILE* out = std::tmpfile();
        EXPECT_EQ(call(reader(), in, out, 0, 100, nullptr),
                  (call_result{PARITY_READ_ERROR, -1, error != 0 ? error : EIO}));
        EXPECT_EQ(source.reads, 1);
        static_cast<void>(std::fclose(out));
        static_cast<void>(std::fclose(in));
    }
}

// One FILE read from two threads at once: each number of the input comes
// out once, in one thread or the other, as with fscanf().
void expect_each_number_taken_once(const entry& reader, const char* prompt) {
    SCOPED_TRACE(*prompt == '\0' ? "no prompt" : "a prompt");
    std::FILE* in = std::tmpfile();
    std::map<int, int> expected;
    for (int i = 0; i < 200000; ++i) {
        const int n = 10 + i % 90;
        static_cast<void>(std::fprintf(in, "%d\n", n));
        ++expected[n];
    }
    std::rewind(in);
    std::FILE* out = std::fopen("/dev/null", "w");
    ASSERT_NE(out, nullptr);
    std::vector<int> taken[2];
    const auto take_all = [&](std::vector<int>& into) {
        std::int32_t n = 0;
        while (reader.call(in, out, 10, 99, prompt, &n) == PARITY_NUMBER) {
            into.push_back(n);
        }
    };
    std::thread other([&] { take_all(taken[1]); });
    take_all(taken[0]);
    other.join();
    std::map<int, int> got;
    for (const auto& numbers : taken) {
        for (const int n : numbers) {
            ++got[n];
        }
    }
    EXPECT_EQ(got, expected);
    static_cast<void>(std::fclose(out));
    static_cast<void>(std::fclose(in));
}

// A FILE over a file that holds `text`, all of it in its buffer. Not one
// over memory: glibc locks such a FILE in every call, and the reader then
// takes no number at hand.
std::FILE* input_at_hand(const std::string& text) {
    std::FILE* in = std::tmpfile();
    EXPECT_NE(in, nullptr);
    EXPECT_GE(std::fputs(text.c_str(), in), 0);
    std::rewind(in);
    EXPECT_EQ(std::ungetc(std::getc(in), in), '7');
    return in;
}

// A number already in the FILE's buffer is taken without the dialogue's
// set-up only where the call has no prompt: the built-in one is written.
TEST_P(file_entries, write_the_built_in_prompt_for_a_number_at_hand) {
    std::FILE* in = input_at_hand("7            8            \n");
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(call(reader(), in, out, 0, 9, nullptr), a_number(7));
    EXPECT_EQ(call(reader(), in, out, 0, 9, nullptr), a_number(8));
    EXPECT_EQ(written_to(out), prompts(2, 0, 9));
    static_cast<void>(std::fclose(out));
    static_cast<void>(std::fclose(in));
}

// Two threads on one input and one output: each number goes to one call,
// and each output's lock is let go, also where the calls write prompts.
TEST_P(file_entries, lock_the_input_for_the_call) {
    expect_each_number_taken_once(reader(), "");
    expect_each_number_taken_once(reader(), "> ");
}

// The caller's own question comes out before the call waits, even with no
// prompt of the call's own: one who answers once they see it gets an
// answer.
TEST_P(file_entries, write_the_callers_question_before_they_wait) {
    test_pipe input;
    test_pipe output;
    std::FILE* in = file_over(input.read_fd, "r");
    std::FILE* out = file_over(output.write_fd, "w");
    static_cast<void>(std::fputs("Your age? ", out));
    std::thread answerer([&] {
        std::string seen;
        char c = 0;
        while (seen != "Your age? " && read(output.read_fd, &c, 1) == 1) {
            seen += c;
        }
        EXPECT_EQ(seen, "Your age? ");
        EXPECT_EQ(write(input.write_fd, "42\n", 3), 3);
        input.close_write_fd();
    });
    EXPECT_EQ(call(reader(), in, out, 0, 150, ""), a_number(42));
    static_cast<void>(std::fclose(out));
    answerer.join();
    static_cast<void>(std::fclose(in));
}

// A FILE oriented to wide characters holds no bytes to read or write: the
// call is refused, and nothing is read or written. The input holds a number
// with as much after it as a call with no prompt takes at hand.
void expect_a_wide_file_refused(const entry& reader, bool wide_input, const char* prompt) {
    SCOPED_TRACE(wide_input ? "the input is wide" : "the output is wide");
    SCOPED_TRACE(prompt == nullptr ? "the built-in prompt" : "no prompt");
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    const bool written = wide_input ? std::fputws(L"7            \n", in) >= 0
                                    : std::fputs("7            \n", in) >= 0 && fwide(out, 1) > 0;
    ASSERT_TRUE(written);
    std::rewind(in);
    if (!wide_input) {
        ASSERT_EQ(std::ungetc(std::getc(in), in), '7');  // at hand in the buffer
    }
    EXPECT_EQ(call(reader, in, out, 0, 100, prompt), (call_result{PARITY_REFUSED, -1, EINVAL}));
    // What the other orientation reads of each: the input whole, the output empty.
    const int first_in = wide_input ? static_cast<int>(std::fgetwc(in)) : std::getc(in);
    EXPECT_EQ(first_in, wide_input ? static_cast<int>(L'7') : '7') << "the input was read";
    std::rewind(out);
    const int first_out = wide_input ? std::getc(out) : static_cast<int>(std::fgetwc(out));
    EXPECT_EQ(first_out, wide_input ? EOF : static_cast<int>(WEOF)) << "the output was written";
    static_cast<void>(std::fclose(out));
    static_cast<void>(std::fclose(in));
}

TEST_P(file_entries, refuse_a_wide_oriented_file) {
    for (const char* prompt : {static_cast<const char*>(nullptr), ""}) {
        expect_a_wide_file_refused(reader(), true, prompt);
        expect_a_wide_file_refused(reader(), false, prompt);
    }
}

// A FILE whose error indicator is set is neither read nor written, also
// with no prompt and a number at hand in the input's buffer.
const std::string number_at_hand = "7            \n";

std::FILE* input_with_its_error_indicator_set() {
    std::FILE* in = fdopen(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC), "r");
    EXPECT_NE(in, nullptr);
    EXPECT_EQ(std::getc(in), EOF);
    EXPECT_NE(std::ferror(in), 0);
    for (auto c = number_at_hand.rbegin(); c != number_at_hand.rend(); ++c) {
        EXPECT_NE(std::ungetc(*c, in), EOF);
    }
    return in;
}

std::FILE* output_with_its_error_indicator_set() {
    std::FILE* out = std::fopen("/dev/null", "r");
    EXPECT_NE(out, nullptr);
    EXPECT_EQ(std::fputc('x', out), EOF);
    return out;
}

TEST_P(file_entries, with_their_error_indicator_set_take_no_number_at_hand) {
    const struct {
        const char* name;
        std::FILE* in;
        std::FILE* out;
        call_result result;
    } rows[] = {
        {"the input's", input_with_its_error_indicator_set(), std::tmpfile(),
         call_result{PARITY_READ_ERROR, -1, EIO}},
        {"the output's", input_at_hand(number_at_hand), output_with_its_error_indicator_set(),
         call_result{PARITY_WRITE_FAILED, -1, EIO}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(call(reader(), row.in, row.out, 0, 9, ""), row.result);
        EXPECT_EQ(std::getc(row.in), '7') << "the input was read";
        static_cast<void>(std::fclose(row.out));
        static_cast<void>(std::fclose(row.in));
    }
}

// A full, non-blocking output is waited on in poll() before each write, as
// a blocking write would wait: the prompt comes out once the pipe has room.
void expect_a_wait_for_room(const entry& reader, const char* prompt, const std::string& written) {
    test_pipe input("7\n");
    full_pipe output;
    fcntl(output.write_fd, F_SETFL, fcntl(output.write_fd, F_GETFL) | O_NONBLOCK);
    std::FILE* in = file_over(input.read_fd, "r");
    std::FILE* out = file_over(output.write_fd, "w");
    const pid_t tid = this_thread();
    std::atomic<bool> returned = false;
    std::string drained;
    std::thread reader_of_the_output([&] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds{10};
        while (!sleeps(tid)) {
            if (std::chrono::steady_clock::now() > limit) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds{1});
        }
        fcntl(output.read_fd, F_SETFL, fcntl(output.read_fd, F_GETFL) | O_NONBLOCK);
        // Once the call has returned, all it wrote is in the pipe: what one
        // more read then finds is the rest.
        std::string block(65536, '\0');
        for (;;) {
            const bool over = returned;
            const ssize_t n = read(output.read_fd, block.data(), block.size());
            if (n > 0) {
                drained.append(block.data(), static_cast<std::size_t>(n));
            } else if (over) {
                break;
            }
        }
    });
    const call_result result = call(reader, in, out, 0, 100, prompt);
    returned = true;
    reader_of_the_output.join();
    drained.erase(0, drained.find_first_not_of('f'));
    EXPECT_EQ(result, a_number(7));
    EXPECT_TRUE(drained == written) << drained.size() << " bytes drained";
    static_cast<void>(std::fclose(out));
    static_cast<void>(std::fclose(in));
}

// The built-in prompt, which waits in the FILE's buffer until the flush,
// and a prompt longer than that buffer, which the C library writes at once.
TEST_P(file_entries, wait_for_a_non_blocking_output) {
    if (!proc_is_readable()) {
        GTEST_SKIP() << "no /proc to see the thread sleep";
    }
    {
        SCOPED_TRACE("the built-in prompt");
        expect_a_wait_for_room(reader(), nullptr, prompts(1));
    }
    SCOPED_TRACE("a prompt longer than the FILE's buffer");
    const std::string long_prompt(5000, 'P');
    expect_a_wait_for_room(reader(), long_prompt.c_str(), long_prompt);
}

// Many prompts at once to a FILE over a non-blocking pipe that holds fewer
// than the FILE's buffer: the wait for room comes before each write, but
// room for one page is not room for the buffer, and the C library drops a
// buffer that met EAGAIN. Where that comes, the call says so, and hands
// back from the start of an attempt whose prompt may have been lost: never
// a part of one. Read the portable way, each prompt is flushed before the
// next character is read, and may find room.
TEST_P(file_entries, fail_where_a_non_blocking_pipe_takes_part_of_a_write) {
    constexpr std::size_t rejected = 1000;
    const std::string answers = repeated("150\n", rejected) + "7\n";
    std::FILE* in = std::tmpfile();
    static_cast<void>(std::fputs(answers.c_str(), in));
    std::rewind(in);
    test_pipe output;
    // The pipe's least size, a page, under the FILE's buffer and the prompts.
    ASSERT_GT(fcntl(output.write_fd, F_SETPIPE_SZ, 4096), 0);
    fcntl(output.write_fd, F_SETFL, fcntl(output.write_fd, F_GETFL) | O_NONBLOCK);
    std::FILE* out = file_over(output.write_fd, "w");
    // A buffer of the test's own: given none, glibc takes a page, whatever
    // the size asked for.
    std::vector<char> buffered(65536);
    ASSERT_EQ(std::setvbuf(out, buffered.data(), _IOFBF, buffered.size()), 0);
    std::string drained;
    std::thread reader_of_the_output([&] {
        std::string block(512, '\0');
        for (ssize_t n = 0; (n = read(output.read_fd, block.data(), block.size())) > 0;) {
            drained.append(block.data(), static_cast<std::size_t>(n));
            std::this_thread::sleep_for(std::chrono::microseconds{100});
        }
    });
    const call_result result = call(reader(), in, out, 0, 100, nullptr);
    const std::string left = rest_of(in);
    static_cast<void>(std::fclose(out));
    reader_of_the_output.join();
    if (result == a_number(7)) {
        EXPECT_TRUE(drained == prompts(rejected + 1)) << drained.size() << " bytes";
        EXPECT_EQ(left, "\n");
        static_cast<void>(std::fclose(in));
        return;
    }
    EXPECT_EQ(result, (call_result{PARITY_WRITE_FAILED, -1, EAGAIN}));
    ASSERT_TRUE(answers.ends_with(left)) << left.size() << " bytes left";
    // An attempt starts right after the last digit of the one before.
    const std::size_t from = answers.size() - left.size();
    EXPECT_TRUE(from == 0 || (std::isdigit(static_cast<unsigned char>(answers[from - 1])) != 0 &&
                              std::isdigit(static_cast<unsigned char>(left.front())) == 0))
        << left.size() << " bytes left";
    EXPECT_FALSE(left.empty());
    static_cast<void>(std::fclose(in));
}

// A write-only FILE over a descriptor whose writes fail: the call says the
// write's errno, and makes no second write (a retry would fail for ever).
struct descriptor_write_error {
    const char* name;
    int error;
};

// A write-only FILE over a descriptor whose writes fail with `error`: a
// file in memory sealed against writes (EPERM), or a descriptor closed
// under the FILE (EBADF).
std::FILE* failing_output(int error) {
    if (error == EPERM) {
        int fd = memfd_create("sealed", MFD_ALLOW_SEALING | MFD_CLOEXEC);
        EXPECT_EQ(fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE), 0);
        return file_over(fd, "w");
    }
    int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::FILE* out = file_over(fd, "w");
    close(fileno(out));
    return out;
}

class file_descriptor_write_errors
    : public testing::TestWithParam<through_an_entry<descriptor_write_error>> {};

TEST_P(file_descriptor_write_errors, are_the_outcome) {
    const entry& reader = std::get<0>(GetParam());
    const descriptor_write_error& c = std::get<1>(GetParam());
    test_pipe input("7\n");
    std::FILE* in = file_over(input.read_fd, "r");
    std::FILE* out = failing_output(c.error);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(call(reader, in, out, 0, 100, nullptr),
              (call_result{PARITY_WRITE_FAILED, -1, c.error}));
    EXPECT_NE(std::ferror(out), 0);
    EXPECT_EQ(rest_of(in), "7\n");
    static_cast<void>(std::fclose(out));
    static_cast<void>(std::fclose(in));
}

const descriptor_write_error descriptor_write_errors[] = {
    {.name = "sealed_against_writes", .error = EPERM},
    {.name = "closed_under_it", .error = EBADF},
};

INSTANTIATE_TEST_SUITE_P(descriptors, file_descriptor_write_errors,
                         through_each_entry(descriptor_write_errors), entry_and_case_name{});

// A write that fails leaves the output's error indicator set, as a stdio
// call's would.
TEST_P(file_entries, set_the_error_indicator_where_a_write_fails) {
    // A build chroot may lack /dev/full, or have a file of that name.
    std::FILE* out = std::fopen("/dev/full", "w");
    if (out != nullptr && std::fputc('x', out) != EOF && std::fflush(out) != 0) {
        std::clearerr(out);
    } else {
        if (out != nullptr) {
            static_cast<void>(std::fclose(out));
        }
        GTEST_SKIP() << "no /dev/full that refuses writes";
    }
    test_pipe input("7\n");
    std::FILE* in = file_over(input.read_fd, "r");
    EXPECT_EQ(call(reader(), in, out, 0, 100, nullptr),
              (call_result{PARITY_WRITE_FAILED, -1, ENOSPC}));
    EXPECT_NE(std::ferror(out), 0);
    static_cast<void>(std::fclose(out));
    static_cast<void>(std::fclose(in));
}

// A buffered FILE with no descriptor that holds `room` bytes in all, then
// fails with `error`.
struct limited_output {
    std::size_t room;
    std::string written;
    int error = ENOSPC;  // -1: errno is left as it was
};

std::FILE* file_into(limited_output& sink) {
    cookie_io_functions_t calls{};
    calls.write = [](void* cookie, const char* data, std::size_t size) -> ssize_t {
        limited_output& to = *static_cast<limited_output*>(cookie);
        const std::size_t n = std::min(size, to.room - to.written.size());
        if (n == 0) {
            if (to.error >= 0) {
                errno = to.error;
            }
            return -1;
        }
        to.written.append(data, n);
        return static_cast<ssize_t>(n);
    };
    std::FILE* out = fopencookie(&sink, "w", calls);
    EXPECT_NE(out, nullptr);
    EXPECT_EQ(std::setvbuf(out, nullptr, _IOFBF, 4096), 0);
    return out;
}

// A prompt that waits in the FILE's buffer gets out only at a flush: where
// that flush fails, the attempt it asked for is not consumed. The output
// holds one prompt.
TEST_P(file_entries, hand_back_what_a_failed_flush_of_their_prompts_asked_for) {
    limited_output sink{.room = prompts(1).size(), .written = {}};
    std::FILE* out = file_into(sink);
    test_pipe input("150 7\n");
    std::FILE* in = file_over(input.read_fd, "r");
    EXPECT_EQ(call(reader(), in, out, 0, 100, nullptr),
              (call_result{PARITY_WRITE_FAILED, -1, ENOSPC}));
    EXPECT_EQ(sink.written, prompts(1));
    EXPECT_EQ(rest_of(in), " 7\n");
    static_cast<void>(std::fclose(out));
    static_cast<void>(std::fclose(in));
}

// The same where the attempt whose prompt waited in the FILE's buffer went
// on past the bytes at hand when the prompt was written: all of it is
// handed back, whatever the failed flush's errno.
TEST_P(file_entries, hand_back_all_of_the_attempt_whose_prompt_a_failed_flush_lost) {
    const std::string after = std::string(100, ' ') + "7\n";
    for (const int error : {ENOSPC, EPERM}) {
        SCOPED_TRACE(error);
        limited_output sink{.room = prompts(1).size(), .written = {}, .error = error};
        std::FILE* out = file_into(sink);
        std::FILE* in = std::tmpfile();
        static_cast<void>(std::fputs(("150" + after).c_str(), in));
        std::rewind(in);
        EXPECT_EQ(call(reader(), in, out, 0, 100, nullptr),
                  (call_result{PARITY_WRITE_FAILED, -1, error}));
        EXPECT_EQ(rest_of(in), after);
        static_cast<void>(std::fclose(out));
        static_cast<void>(std::fclose(in));
    }
}

// A line of text that the end of the input ends, whose prompt went out at
// the flush before the read that met the end: only the prompt after it is
// lost, and what came before that flush is not handed back, line ends and
// all.
TEST_P(file_entries, hand_back_nothing_of_a_line_whose_prompt_got_out) {
    limited_output sink{.room = prompts(2).size(), .written = {}};
    std::FILE* out = file_into(sink);
    std::FILE* in = std::tmpfile();
    static_cast<void>(std::fputs("150\nabc", in));
    std::rewind(in);
    EXPECT_EQ(call(reader(), in, out, 0, 100, nullptr),
              (call_result{PARITY_WRITE_FAILED, -1, ENOSPC}));
    EXPECT_EQ(rest_of(in), "");
    EXPECT_EQ(sink.written, prompts(2));
    static_cast<void>(std::fclose(out));
    static_cast<void>(std::fclose(in));
}

// Of an attempt longer than the bound, none is handed back after a failed
// flush, though all of it still lies in the FILE's buffer. Read the portable
// way, the flush before the first character of that attempt fails, and all
// of it is handed back.
TEST_P(file_entries, hand_back_no_attempt_past_the_bound_after_a_failed_flush) {
    limited_output sink{.room = prompts(1).size(), .written = {}};
    std::FILE* out = file_into(sink);
    std::FILE* in = std::tmpfile();
    std::vector<char> buffered(65536);
    ASSERT_EQ(std::setvbuf(in, buffered.data(), _IOFBF, buffered.size()), 0);
    // Built by appending: g++ 12 at -O3 takes "-" + a temporary string for
    // an overlapping copy (-Wrestrict), which it is not.
    std::string too_long = "-";
    too_long.append(4095, '0').append("5");
    static_cast<void>(std::fputs(("150\n" + too_long + "\n").c_str(), in));
    std::rewind(in);
    EXPECT_EQ(call(reader(), in, out, 0, 100, nullptr),
              (call_result{PARITY_WRITE_FAILED, -1, ENOSPC}));
    EXPECT_EQ(rest_of(in), read_in_place ? "" : "\n" + too_long + "\n");
    static_cast<void>(std::fclose(out));
    static_cast<void>(std::fclose(in));
}

// A call that wrote nothing and read nothing more than was at hand flushes
// nothing at the return: the caller's own text stays in the FILE's buffer.
// Read the portable way, every character is a read that may wait, and the
// text goes out before the first.
TEST_P(file_entries, flush_nothing_where_they_wrote_nothing) {
    std::FILE* in = std::tmpfile();
    static_cast<void>(std::fputs("7\n", in));
    std::rewind(in);
    // The FILE's buffer filled, and its read pointer where it was.
    ASSERT_EQ(std::ungetc(std::getc(in), in), '7');
    std::FILE* out = std::tmpfile();
    static_cast<void>(std::fputs("caller", out));
    EXPECT_EQ(call(reader(), in, out, 0, 100, ""), a_number(7));
    EXPECT_EQ(lseek(fileno(out), 0, SEEK_END), read_in_place ? 0 : 6);
    EXPECT_EQ(written_to(out), "caller");
    static_cast<void>(std::fclose(out));
    static_cast<void>(std::fclose(in));
}

// An input of the caller's own functions that delivers `pieces` one a read
// (as much of each as the read asks for), then fails with `error`, or ends
// where that is 0; read through a buffer of the test's own, which glibc needs
// to take a size.
struct scripted_input {
    std::vector<std::string> pieces;
    int error = 0;
    std::size_t next = 0;
    std::size_t at = 0;
    std::vector<char> buffer = std::vector<char>(8192);
};

std::FILE* file_from(scripted_input& source) {
    cookie_io_functions_t calls{};
    calls.read = [](void* cookie, char* data, std::size_t size) -> ssize_t {
        scripted_input& from = *static_cast<scripted_input*>(cookie);
        if (from.next == from.pieces.size()) {
            errno = from.error;
            return from.error != 0 ? -1 : 0;
        }
        const std::string& piece = from.pieces[from.next];
        const std::size_t n = std::min(size, piece.size() - from.at);
        std::copy_n(piece.data() + from.at, n, data);
        from.at += n;
        if (from.at == piece.size()) {
            ++from.next;
            from.at = 0;
        }
        return static_cast<ssize_t>(n);
    };
    std::FILE* in = fopencookie(&source, "r", calls);
    EXPECT_NE(in, nullptr);
    EXPECT_EQ(std::setvbuf(in, source.buffer.data(), _IOFBF, source.buffer.size()), 0);
    return in;
}

// What is left of a FILE that a read error stopped: all it still gives.
std::string rest_after_an_error(std::FILE* in) {
    std::clearerr(in);
    return rest_of(in);
}

// A line of text longer than the bound, read in two pieces, then a number
// that a read error cuts short: the number goes back whole, though bytes
// were kept across the refills of the line.
TEST_P(file_entries, hand_back_a_number_cut_short_after_a_long_line) {
    scripted_input source{.pieces = {std::string(3000, 'x'), std::string(1097, 'x'), "\n12345"},
                          .error = EIO};
    std::FILE* in = file_from(source);
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(call(reader(), in, out, 0, 100, nullptr), (call_result{PARITY_READ_ERROR, -1, EIO}));
    EXPECT_EQ(rest_after_an_error(in), "12345");
    static_cast<void>(std::fclose(out));
    static_cast<void>(std::fclose(in));
}

// A flush in the middle of a number that the next read ends at once: the
// first prompt lost is the next attempt's, which starts right after that
// number, its white space included.
TEST_P(file_entries, hand_back_from_right_after_a_number_a_flush_cut) {
    scripted_input source{.pieces = {"150 12", " 150\n7\n"}};
    std::FILE* in = file_from(source);
    limited_output sink{.room = prompts(2, 0, 10).size(), .written = {}};
    std::FILE* out = file_into(sink);
    EXPECT_EQ(call(reader(), in, out, 0, 10, nullptr),
              (call_result{PARITY_WRITE_FAILED, -1, ENOSPC}));
    EXPECT_EQ(rest_of(in), " 150\n7\n");
    static_cast<void>(std::fclose(out));
    static_cast<void>(std::fclose(in));
}

// A number of ten digits and a sign that ends the FILE's area, whose next
// digit is still to come: too few bytes at hand to tell where it ends, so
// the dialogue reads on, and the number, with its next digit, is too big.
TEST_P(file_entries, take_no_number_at_hand_that_the_area_may_cut) {
    test_pipe input;
    ASSERT_EQ(write(input.write_fd, " -1234567890", 12), 12);
    std::FILE* in = file_over(input.read_fd, "r");
    std::vector<char> buffered(4096, '\0');
    ASSERT_EQ(std::setvbuf(in, buffered.data(), _IOFBF, buffered.size()), 0);
    ASSERT_EQ(std::ungetc(std::getc(in), in), ' ');  // the 12 bytes at hand
    ASSERT_EQ(write(input.write_fd, "1\n", 2), 2);
    input.close_write_fd();
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(call(reader(), in, out, INT32_MIN, INT32_MAX, ""),
              (call_result{PARITY_END_OF_INPUT, -1, 0}));
    static_cast<void>(std::fclose(out));
    static_cast<void>(std::fclose(in));
}

// Answers all at hand in the FILE's buffer, so that no read waits and every
// prompt waits in the output's buffer until the flush at the return, which
// fails: all the answers go back.
TEST_P(file_entries, hand_back_all_answers_at_hand_when_the_last_flush_fails) {
    const std::string answers = repeated("150\n", 20) + "7\n";
    std::FILE* in = std::tmpfile();
    static_cast<void>(std::fputs(answers.c_str(), in));
    std::rewind(in);
    ASSERT_EQ(std::ungetc(std::getc(in), in), '1');  // the buffer filled
    limited_output sink{.room = 0, .written = {}};
    std::FILE* out = file_into(sink);
    EXPECT_EQ(call(reader(), in, out, 0, 100, nullptr),
              (call_result{PARITY_WRITE_FAILED, -1, ENOSPC}));
    EXPECT_EQ(rest_of(in), answers);
    static_cast<void>(std::fclose(out));
    static_cast<void>(std::fclose(in));
}

// An output whose writes fail with `error`, or with none set (0, or errno
// left as it was: -1), which is EIO; a failure that a retry would not mend,
// whatever its errno: the input keeps the answer, and what follows it.
TEST_P(file_entries, say_a_failed_write_with_its_errno_and_keep_the_answer) {
    for (const int error : {EINTR, EAGAIN, 0, -1}) {
        SCOPED_TRACE(error);
        limited_output sink{.room = 0, .written = {}, .error = error};
        std::FILE* out = file_into(sink);
        std::FILE* in = std::tmpfile();
        static_cast<void>(std::fputs("7\nnext\n", in));
        std::rewind(in);
        EXPECT_EQ(call(reader(), in, out, 0, 100, nullptr),
                  (call_result{PARITY_WRITE_FAILED, -1, error > 0 ? error : EIO}));
        EXPECT_EQ(rest_of(in), "7\nnext\n");
        static_cast<void>(std::fclose(out));
        static_cast<void>(std::fclose(in));
    }
}

// The first prompt got out; the second did not, and the attempt it asked
// for, read as "150  1" and then "2\n", goes back with its white space.
TEST_P(file_entries, hand_back_the_white_space_of_the_attempt_whose_prompt_was_lost) {
    scripted_input source{.pieces = {"150  1", "2\n"}};
    std::FILE* in = file_from(source);
    limited_output sink{.room = 1, .written = {}};
    std::FILE* out = file_into(sink);
    EXPECT_EQ(call(reader(), in, out, 0, 100, ">"), (call_result{PARITY_WRITE_FAILED, -1, ENOSPC}));
    EXPECT_EQ(rest_of(in), "  12\n");
    EXPECT_EQ(sink.written, ">");
    static_cast<void>(std::fclose(out));
    static_cast<void>(std::fclose(in));
}

// A FILE opened "w+" that was read, and then positioned for writing: the
// prompt lands where the FILE stands, as fputs() would put it.
TEST_P(file_entries, write_where_an_update_file_stands) {
    std::FILE* out = std::tmpfile();
    static_cast<void>(std::fputs("abcdefghij", out));
    std::rewind(out);
    EXPECT_EQ(std::getc(out), 'a');
    ASSERT_EQ(std::fseek(out, 0, SEEK_CUR), 0);
    std::FILE* in = std::tmpfile();
    static_cast<void>(std::fputs("7\n", in));
    std::rewind(in);
    EXPECT_EQ(call(reader(), in, out, 0, 100, "P"), a_number(7));
    EXPECT_EQ(written_to(out), "aPcdefghij");
    static_cast<void>(std::fclose(out));
    static_cast<void>(std::fclose(in));
}

// Another thread takes the output while the call reads its first answers,
// and holds it when the call must write. In the middle of a number the call
// reads on without the write; once the number is read, it hands back what
// it took past the number, lets the input go, and waits for the output
// alone. While it waits the input is free, and its next byte is the one
// after the number; once the output is let go, the prompts come out and the
// call returns the number.
struct answers_once_the_output_is_taken {
    std::vector<std::string> pieces;
    std::size_t next = 0;
    std::atomic<bool> take_it = false;
    std::atomic<bool> taken = false;
    std::atomic<bool> given_back = false;
    bool read_while_taken = false;  // a read after the first came before the output was given back
    int error = 0;                  // how the reads after the pieces fail; 0: they end
};

ssize_t read_once_the_output_is_taken(void* cookie, char* data, std::size_t size) {
    auto& from = *static_cast<answers_once_the_output_is_taken*>(cookie);
    if (from.next == from.pieces.size()) {
        errno = from.error;
        return from.error != 0 ? -1 : 0;
    }
    if (from.next == 0) {
        from.take_it = true;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds{10};
        while (!from.taken && std::chrono::steady_clock::now() < limit) {
            std::this_thread::yield();
        }
    } else if (!from.given_back) {
        from.read_while_taken = true;
    }
    const std::string& piece = from.pieces[from.next++];
    EXPECT_GE(size, piece.size());
    std::copy(piece.begin(), piece.end(), data);
    return static_cast<ssize_t>(piece.size());
}

std::FILE* file_from(answers_once_the_output_is_taken& source) {
    cookie_io_functions_t calls{};
    calls.read = read_once_the_output_is_taken;
    std::FILE* in = fopencookie(&source, "r", calls);
    EXPECT_NE(in, nullptr);
    return in;
}

// Starts the call on `in` and `out` in a thread of its own, takes the
// output once the call's first read asks for it, and returns once the call
// sleeps, or has not in ten seconds (false): the thread, its id and its
// result, for the caller to join and read.
struct call_in_a_thread {
    std::atomic<pid_t> tid = 0;
    call_result result{};
    std::thread thread;
};

bool take_the_output_while_it_runs(call_in_a_thread& caller, const entry& reader, std::FILE* in,
                                   std::FILE* out, answers_once_the_output_is_taken& source) {
    caller.thread = std::thread([&caller, &reader, in, out] {
        caller.tid = this_thread();
        caller.result = call(reader, in, out, 0, 100, nullptr);
    });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds{10};
    while (!source.take_it && std::chrono::steady_clock::now() < limit) {
        std::this_thread::yield();
    }
    flockfile(out);
    source.taken = true;
    return wait_until_sleeping(caller.tid);
}

// The input's next byte is `next`, which stays there; none: nothing is at
// hand, and a look would read.
void expect_next_byte(std::FILE* in, std::optional<char> next) {
    if (next) {
        EXPECT_EQ(std::getc(in), static_cast<unsigned char>(*next));
        EXPECT_EQ(std::ungetc(*next, in), static_cast<unsigned char>(*next));
    }
}

// `next` is the input's next byte while the call waits, and `reads_on`
// whether it read more before it waited.
void expect_the_input_let_go(const entry& reader, const std::vector<std::string>& pieces,
                             std::int32_t number, std::optional<char> next, bool reads_on,
                             const std::string& after, std::size_t prompted) {
    answers_once_the_output_is_taken source{.pieces = pieces};
    std::FILE* in = file_from(source);
    ASSERT_NE(in, nullptr);
    std::FILE* out = std::tmpfile();
    call_in_a_thread caller;
    EXPECT_TRUE(take_the_output_while_it_runs(caller, reader, in, out, source))
        << "the call did not wait";
    EXPECT_EQ(ftrylockfile(in), 0) << "the input is held while the call waits";
    expect_next_byte(in, next);
    funlockfile(in);
    source.given_back = true;
    funlockfile(out);
    caller.thread.join();
    EXPECT_EQ(caller.result, a_number(number));
    EXPECT_EQ(source.read_while_taken, reads_on);
    EXPECT_EQ(rest_of(in), after);
    EXPECT_EQ(written_to(out), prompts(prompted));
    static_cast<void>(std::fclose(out));
    static_cast<void>(std::fclose(in));
}

// A read that fails while the output is busy, in the middle of a number,
// and then the write that waited fails too: the read failed first, and is
// the outcome; the number it cut short goes back.
TEST_P(file_entries, say_a_read_error_that_came_before_a_busy_output_failed) {
    if (!proc_is_readable()) {
        GTEST_SKIP() << "no /proc to see the thread sleep";
    }
    answers_once_the_output_is_taken source{.pieces = {"150 1"}, .error = EIO};
    std::FILE* in = file_from(source);
    ASSERT_NE(in, nullptr);
    limited_output sink{.room = prompts(1).size(), .written = {}};
    std::FILE* out = file_into(sink);
    call_in_a_thread caller;
    EXPECT_TRUE(take_the_output_while_it_runs(caller, reader(), in, out, source))
        << "the call did not wait";
    source.given_back = true;
    funlockfile(out);
    caller.thread.join();
    const call_result& result = caller.result;
    // Read the portable way, a character at a time, the call waits in the
    // white space before the number, and the write fails first.
    if (read_in_place) {
        EXPECT_EQ(result, (call_result{PARITY_READ_ERROR, -1, EIO}));
        EXPECT_EQ(rest_after_an_error(in), "1");
    } else {
        EXPECT_EQ(result, (call_result{PARITY_WRITE_FAILED, -1, ENOSPC}));
        EXPECT_EQ(rest_after_an_error(in), " 1");
    }
    static_cast<void>(std::fclose(out));
    static_cast<void>(std::fclose(in));
}

TEST_P(file_entries, let_the_input_go_while_they_wait_for_a_busy_output) {
    if (!proc_is_readable()) {
        GTEST_SKIP() << "no /proc to see the thread sleep";
    }
    {
        SCOPED_TRACE("all answers at hand");
        expect_the_input_let_go(reader(), {"150 150 7 rest\n"}, 7, ' ', false, " rest\n", 3);
    }
    // Read in place, the call has "1" when it would write, and reads on
    // to the number's end before it waits; read the portable way, a
    // character at a time, it waits in the white space before the number.
    {
        SCOPED_TRACE("a number across two reads");
        expect_the_input_let_go(reader(), {"150 1", "2\n"}, 12, read_in_place ? '\n' : ' ',
                                read_in_place, "\n", 2);
    }
    // Prompts enough to fill the call's own buffer, which goes out at a
    // prompt: the answers read ahead go back, and are read again once.
    {
        SCOPED_TRACE("a bufferful of prompts");
        expect_the_input_let_go(reader(), {repeated("150\n", 30) + "7 rest\n"}, 7, '\n', false,
                                " rest\n", 31);
    }
    {
        // The same where the bytes read ahead begin with white space: after
        // the let-go nothing of them is read again but from the input.
        SCOPED_TRACE("a bufferful of prompts, blanks first");
        expect_the_input_let_go(reader(), {repeated(" 150", 30) + " 7 rest\n"}, 7, ' ', false,
                                " rest\n", 31);
    }
    // A read that would wait, in the white space after an answer, with a
    // prompt to flush first: the input is let go while the call waits, and
    // read again only once the prompt is out.
    SCOPED_TRACE("a wait between answers");
    expect_the_input_let_go(reader(), {"150\n", "7\n"}, 7, std::nullopt, false, "\n", 2);
}

INSTANTIATE_TEST_SUITE_P(entries, file_entries, testing::ValuesIn(entries), case_name{});

#ifdef __GLIBCXX__
// A synced istream whose output's flush fails at a refill in the middle of
// a number: the output's failure, and no end of the input, which never came.
TEST(synced_streams, whose_flush_fails_mid_number_keep_no_eofbit) {
    scripted_input source{.pieces = {"150 1", "2\n"}};
    std::FILE* in = file_from(source);
    limited_output sink{.room = prompts(1).size(), .written = {}};
    std::FILE* out = file_into(sink);
    __gnu_cxx::stdio_sync_filebuf<char> in_buffer(in);
    __gnu_cxx::stdio_sync_filebuf<char> out_buffer(out);
    std::istream is(&in_buffer);
    std::ostream os(&out_buffer);
    EXPECT_EQ(read_bounded_int(is, os, 0, 100).error(),
              (read_failure{outcome::write_failed, ENOSPC}));
    EXPECT_FALSE(is.eof());
    EXPECT_TRUE(os.bad());
    static_cast<void>(std::fclose(out));
    static_cast<void>(std::fclose(in));
}
#endif

// What a write-only FILE over a file holds after calls that wrote to it,
// buffered every way, with the caller's own text before and after: the
// prompts in order, as many as a rejected number each, more than its buffer
// holds too, and the FILE's position where its writes end.
struct output_case {
    const char* name;
    int buffering;
    int rejected;
    std::string before;
    const char* prompt = nullptr;  // the built-in one
};

class file_output : public testing::TestWithParam<through_an_entry<output_case>> {};

TEST_P(file_output, holds_the_prompts_in_order_and_knows_its_position) {
    const entry& reader = std::get<0>(GetParam());
    const auto& c = std::get<1>(GetParam());
    std::string text;
    for (int i = 0; i < c.rejected; ++i) {
        text += "150\n";
    }
    std::FILE* in = std::tmpfile();
    static_cast<void>(std::fputs((text + "7\nrest\n").c_str(), in));
    std::rewind(in);
    const temporary_file written("");
    std::FILE* out = std::fopen(written.path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::setvbuf(out, nullptr, c.buffering, 0), 0);
    static_cast<void>(std::fputs(c.before.c_str(), out));
    // A seek, after which the C library counts the file's offset itself.
    ASSERT_EQ(std::fseek(out, 0, SEEK_CUR), 0);
    EXPECT_EQ(call(reader, in, out, 0, 100, c.prompt), a_number(7));
    const auto asked = static_cast<std::size_t>(c.rejected) + 1;
    const std::string expected =
        c.before + (c.prompt != nullptr ? repeated(c.prompt, asked) : prompts(asked));
    EXPECT_EQ(std::ftell(out), static_cast<long>(expected.size()));
    static_cast<void>(std::fputs("after\n", out));
    static_cast<void>(std::fclose(out));
    EXPECT_EQ(written.contents(), expected + "after\n");
    static_cast<void>(std::fclose(in));
}

const output_case output_cases[] = {
    {.name = "one_prompt", .buffering = _IOFBF, .rejected = 0, .before = ""},
    {.name = "after_the_callers_text", .buffering = _IOFBF, .rejected = 3, .before = "Age? "},
    {.name = "more_than_a_buffer", .buffering = _IOFBF, .rejected = 300, .before = "x"},
    {.name = "line_buffered", .buffering = _IOLBF, .rejected = 3, .before = "Age?\n"},
    {.name = "unbuffered", .buffering = _IONBF, .rejected = 3, .before = ""},
    // Writes of one byte, into the buffer and straight to the file.
    {.name = "one_byte_prompts", .buffering = _IOFBF, .rejected = 2, .before = "", .prompt = ">"},
    {.name = "one_byte_prompts_unbuffered",
     .buffering = _IONBF,
     .rejected = 2,
     .before = "",
     .prompt = ">"},
};

INSTANTIATE_TEST_SUITE_P(outputs, file_output, through_each_entry(output_cases),
                         entry_and_case_name{});

// An input that delivers `chunks`, one a read, then fails with EIO once,
// then delivers `after`.
struct failing_input {
    std::vector<std::string> chunks;
    std::string after;
    std::size_t next = 0;
    bool failed = false;
};

std::FILE* file_from(failing_input& source) {
    cookie_io_functions_t calls{};
    calls.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
        failing_input& from = *static_cast<failing_input*>(cookie);
        if (from.next < from.chunks.size()) {
            const std::string& chunk = from.chunks[from.next++];
            const std::size_t n = std::min(size, chunk.size());
            std::copy_n(chunk.data(), n, buffer);
            return static_cast<ssize_t>(n);
        }
        if (!from.failed) {
            from.failed = true;
            errno = EIO;
            return -1;
        }
        const std::size_t n = std::min(size, from.after.size());
        std::copy_n(from.after.data(), n, buffer);
        from.after.erase(0, n);
        return static_cast<ssize_t>(n);
    };
    return fopencookie(&source, "r", calls);
}

// Where the first prompt not flushed was written at a refill in the middle
// of a number, or once the core's own buffer of prompts was full, a failed
// flush hands back from that prompt's attempt, not from where the read that
// the flush came before would have.
TEST_P(file_entries, hand_back_from_the_attempt_of_the_first_prompt_not_flushed) {
    {
        SCOPED_TRACE("written at a refill in a number");
        limited_output sink{.room = prompts(1).size(), .written = {}};
        std::FILE* out = file_into(sink);
        failing_input source{.chunks = {"150 1", "2 8\n"}, .after = ""};
        std::FILE* in = file_from(source);
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(call(reader(), in, out, 0, 100, nullptr),
                  (call_result{PARITY_WRITE_FAILED, -1, ENOSPC}));
        EXPECT_EQ(rest_of(in), " 12 8\n");
        static_cast<void>(std::fclose(out));
        static_cast<void>(std::fclose(in));
    }
    {
        // Prompts of 50 bytes for answers of 3: more prompts than the core's
        // buffer holds between two of its reads of the FILE's area.
        SCOPED_TRACE("written once the core's buffer of prompts was full");
        const std::string prompt(50, '?');
        limited_output sink{.room = prompt.size(), .written = {}};
        std::FILE* out = file_into(sink);
        const std::string answers = repeated("-1 ", 40) + "7\n";
        std::FILE* in = std::tmpfile();
        static_cast<void>(std::fputs(answers.c_str(), in));
        std::rewind(in);
        EXPECT_EQ(call(reader(), in, out, 0, 100, prompt.c_str()),
                  (call_result{PARITY_WRITE_FAILED, -1, ENOSPC}));
        EXPECT_EQ(rest_of(in), answers.substr(2));
        static_cast<void>(std::fclose(out));
        static_cast<void>(std::fclose(in));
    }
}

// What a read error cut short goes back whole, however many refills it
// spans, up to 4096 bytes; of a longer one none of it goes back, never a
// part that would read as another number.
struct cut_short_case {
    const char* name;
    std::vector<std::string> chunks;
    std::string left;  // what the FILE then holds, the rest included
};

class file_cut_short : public testing::TestWithParam<through_an_entry<cut_short_case>> {};

std::vector<std::string> split(const std::string& text, std::size_t size) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at < text.size(); at += size) {
        parts.push_back(text.substr(at, size));
    }
    return parts;
}

TEST_P(file_cut_short, by_a_read_error_goes_back_whole_up_to_the_bound) {
    const entry& reader = std::get<0>(GetParam());
    const auto& c = std::get<1>(GetParam());
    failing_input source{.chunks = c.chunks, .after = "\nrest\n"};
    std::FILE* in = file_from(source);
    ASSERT_NE(in, nullptr);
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(call(reader, in, out, 0, 100, nullptr), (call_result{PARITY_READ_ERROR, -1, EIO}));
    std::clearerr(in);
    EXPECT_EQ(rest_of(in), c.left);
    static_cast<void>(std::fclose(out));
    static_cast<void>(std::fclose(in));
}

const std::string long_negative = "-" + std::string(63, '0') + "5";
const std::string at_the_bound = "-" + std::string(4094, '0') + "5";
const std::string past_the_bound = "-" + std::string(4095, '0') + "5";

const cut_short_case cut_short_cases[] = {
    {.name = "digits_then_the_error", .chunks = {"12"}, .left = "12\nrest\n"},
    {.name = "a_line_of_text", .chunks = {"150\nab", "c"}, .left = "abc\nrest\n"},
    {.name = "a_number_of_65_bytes", .chunks = {long_negative}, .left = long_negative + "\nrest\n"},
    {.name = "a_number_over_refills",
     .chunks = split(long_negative, 7),
     .left = long_negative + "\nrest\n"},
    {.name = "a_number_at_the_bound",
     .chunks = split(at_the_bound, 1000),
     .left = at_the_bound + "\nrest\n"},
    {.name = "a_number_past_the_bound", .chunks = split(past_the_bound, 1000), .left = "\nrest\n"},
    // More than the bytes kept for the hand-back taken a byte at a time, the
    // line before the number kept and then dropped as it is consumed.
    {.name = "a_number_after_8_kib_a_byte_at_a_time",
     .chunks = split(std::string(9000, 'a') + "\n" + long_negative, 1),
     .left = long_negative + "\nrest\n"},
    {.name = "a_number_at_the_bound_after_text_a_byte_at_a_time",
     .chunks = split(std::string(6000, 'a') + "\n" + at_the_bound, 1),
     .left = at_the_bound + "\nrest\n"},
    // Reads of other sizes, which step over the end of the bytes kept
    // rather than onto it, and blanks, which nothing handed back keeps.
    {.name = "a_number_after_8_kib_7_bytes_at_a_time",
     .chunks = split(std::string(9000, 'a') + "\n" + long_negative, 7),
     .left = long_negative + "\nrest\n"},
    {.name = "a_number_past_the_bound_3000_bytes_at_a_time",
     .chunks = split("-" + std::string(12000, '0') + "5", 3000),
     .left = "\nrest\n"},
    {.name = "a_number_after_9000_blanks_a_byte_at_a_time",
     .chunks = split(std::string(9000, ' ') + "12", 1),
     .left = "12\nrest\n"},
    // Many attempts, each within one read: what is kept starts again at each.
    {.name = "a_number_after_2000_rejected_7_bytes_at_a_time",
     .chunks = split(repeated("1500 ", 2000) + "12", 7),
     .left = "12\nrest\n"},
};

INSTANTIATE_TEST_SUITE_P(tokens, file_cut_short, through_each_entry(cut_short_cases),
                         entry_and_case_name{});

// What is left after each call is all that followed the number, for the
// next fgets(), from a pipe and a file, also after the caller's own
// ungetc() of another byte than it read (which glibc keeps apart from its
// buffer), and with the output unbuffered or line-buffered.
struct left_case {
    const char* name;
    bool from_a_pipe;
    bool callers_ungetc;
    int output_buffering;
};

class file_left : public testing::TestWithParam<through_an_entry<left_case>> {};

TEST_P(file_left, is_what_followed_each_number) {
    const entry& reader = std::get<0>(GetParam());
    const auto& c = std::get<1>(GetParam());
    const std::string text = "42abc\n150 17 rest\n";
    test_pipe pipe_input(text);
    std::FILE* in = nullptr;
    if (c.from_a_pipe) {
        in = file_over(pipe_input.read_fd, "r");
    } else {
        in = std::tmpfile();
        static_cast<void>(std::fputs(text.c_str(), in));
        std::rewind(in);
    }
    if (c.callers_ungetc) {
        ASSERT_EQ(std::getc(in), '4');
        ASSERT_EQ(std::ungetc('5', in), '5');
    }
    std::FILE* out = std::tmpfile();
    ASSERT_EQ(std::setvbuf(out, nullptr, c.output_buffering, 0), 0);
    char line[64];
    EXPECT_EQ(call(reader, in, out, 0, 100, nullptr), a_number(c.callers_ungetc ? 52 : 42));
    EXPECT_STREQ(std::fgets(line, sizeof line, in), "abc\n");
    EXPECT_EQ(call(reader, in, out, 0, 100, "? "), a_number(17));
    EXPECT_STREQ(std::fgets(line, sizeof line, in), " rest\n");
    EXPECT_EQ(written_to(out), prompts(1) + "? ? ");
    static_cast<void>(std::fclose(out));
    static_cast<void>(std::fclose(in));
}

const left_case left_cases[] = {
    {.name = "a_pipe", .from_a_pipe = true, .callers_ungetc = false, .output_buffering = _IOFBF},
    {.name = "a_file", .from_a_pipe = false, .callers_ungetc = false, .output_buffering = _IOFBF},
    {.name = "after_ungetc",
     .from_a_pipe = true,
     .callers_ungetc = true,
     .output_buffering = _IOFBF},
    {.name = "unbuffered_output",
     .from_a_pipe = false,
     .callers_ungetc = false,
     .output_buffering = _IONBF},
    {.name = "line_buffered_output",
     .from_a_pipe = true,
     .callers_ungetc = false,
     .output_buffering = _IOLBF},
};

INSTANTIATE_TEST_SUITE_P(inputs, file_left, through_each_entry(left_cases), entry_and_case_name{});

// Up to `size` bytes from `fd`, as many as come within ten seconds.
std::string read_within(int fd, std::size_t size) {
    std::string text;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds{10};
    while (text.size() < size && std::chrono::steady_clock::now() < limit) {
        pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
        if (poll(&ready, 1, 100) <= 0) {
            continue;
        }
        std::string block(size - text.size(), '\0');
        const ssize_t n = read(fd, block.data(), block.size());
        if (n <= 0) {
            break;
        }
        text.append(block.data(), static_cast<std::size_t>(n));
    }
    return text;
}

// Every prompt is out before every wait, on a pipe: whoever types sees the
// prompt first, also when a number ends mid-line and when one spans two
// reads. Each step types once the output so far is what it expects.
struct typed_step {
    std::string expect;  // all the output so far
    std::string type;
};

struct prompts_case {
    const char* name;
    std::vector<typed_step> steps;
    std::int32_t number;
    std::string output;  // all of it
};

class file_prompts : public testing::TestWithParam<through_an_entry<prompts_case>> {};

TEST_P(file_prompts, are_out_before_every_wait) {
    const entry& reader = std::get<0>(GetParam());
    const auto& c = std::get<1>(GetParam());
    test_pipe input;
    test_pipe output;
    std::FILE* in = file_over(input.read_fd, "r");
    std::FILE* out = file_over(output.write_fd, "w");
    std::string seen;
    std::thread typist([&] {
        for (const typed_step& step : c.steps) {
            char ch = 0;
            while (seen.size() < step.expect.size() && read(output.read_fd, &ch, 1) == 1) {
                seen += ch;
            }
            EXPECT_EQ(seen, step.expect);
            EXPECT_EQ(write(input.write_fd, step.type.data(), step.type.size()),
                      static_cast<ssize_t>(step.type.size()));
        }
        input.close_write_fd();
    });
    EXPECT_EQ(call(reader, in, out, 0, 100, nullptr), a_number(c.number));
    typist.join();
    // Every prompt is out by the return, with `out` still open.
    seen += read_within(output.read_fd, c.output.size() - std::min(seen.size(), c.output.size()));
    EXPECT_EQ(seen, c.output);
    static_cast<void>(std::fclose(out));
    static_cast<void>(std::fclose(in));
}

const prompts_case prompts_cases[] = {
    {.name = "a_rejected_number",
     .steps = {{prompts(1), "150\n"}, {prompts(2), "7\n"}},
     .number = 7,
     .output = prompts(2)},
    {.name = "two_numbers_on_a_line",
     .steps = {{prompts(1), "150 7\n"}},
     .number = 7,
     .output = prompts(2)},
    {.name = "a_number_over_two_reads",
     .steps = {{prompts(1), "1"}, {prompts(1), "50\n"}, {prompts(2), "7\n"}},
     .number = 7,
     .output = prompts(2)},
};

INSTANTIATE_TEST_SUITE_P(dialogues, file_prompts, through_each_entry(prompts_cases),
                         entry_and_case_name{});

}  // namespace
}  // namespace parity::tests
