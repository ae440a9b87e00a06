#include "reader.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <tuple>

namespace {

constexpr int end_of_input = -1;

// White space as "%d" skips it in the C locale: the blank, and \t \n \v \f \r,
// which stand together in ASCII.
bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The byte after the unconsumed input, buffer[end], is always this one, which
// is neither white space nor a digit. So the loops over white space and digits
// stop at the end of the buffer without watching for it; where they stop at a
// 0 byte they ask whether it was the end.
constexpr char sentinel = '\0';

// Neither EINTR nor EAGAIN means the end or a failure: the call is made again.
bool not_yet(int error) { return error == EINTR || error == EAGAIN || error == EWOULDBLOCK; }

// Every read may wait, so everything written goes out before it: the prompt
// must be seen before the answer can be typed. Once the input has ended it
// is not read again; all of it counts as consumed.
bool refill(input_end& in, output_end& out) {
    assert(in.begin == in.end);
    if (in.ended || !flush(out)) {
        return false;
    }
    for (;;) {
        const ssize_t n = in.read(in.source, in.buffer.first(in.buffer.size() - 1));
        if (n > 0) {
            assert(static_cast<std::size_t>(n) < in.buffer.size());
            // The new bytes start at index 0, where the old buffer's end was.
            in.settled -= static_cast<std::int64_t>(in.end);
            in.begin = 0;
            in.end = static_cast<std::size_t>(n);
            in.buffer[in.end] = sentinel;
            return true;
        }
        if (n < 0 && not_yet(errno)) {
            continue;
        }
        in.ended = true;
        in.error = n < 0 ? errno : 0;
        in.settled = static_cast<std::int64_t>(in.end);
        return false;
    }
}

const char* next(const input_end& in) { return in.buffer.data() + in.begin; }

void consume_to(input_end& in, const char* at) {
    in.begin = static_cast<std::size_t>(at - in.buffer.data());
}

// What is consumed up to here stays consumed, even if a write fails later.
void settle(input_end& in) { in.settled = static_cast<std::int64_t>(in.begin); }

// Consumes white space; returns the next input character, left unconsumed,
// or end_of_input.
int skip_space(input_end& in, output_end& out) {
    do {
        const char* c = next(in);
        while (is_space(*c)) {
            ++c;
        }
        consume_to(in, c);
        if (in.begin != in.end) {
            return static_cast<unsigned char>(*c);
        }
    } while (refill(in, out));
    return end_of_input;
}

// Any magnitude above this lies outside every pair of 32-bit bounds. Digits
// past it are still consumed but no longer added in, so nothing can wrap.
constexpr std::int64_t beyond_int32 = std::int64_t{1} << 32;

// Consumes an optional sign and the decimal digits after it, and returns the
// number; a number too big for 32 bits comes out as some value outside their
// range, never wrapped into it. Returns nothing if no digit follows the sign.
// `c` is the next input character, as skip_space() returned it.
std::optional<std::int64_t> read_number(input_end& in, output_end& out, int c) {
    const bool negative = c == '-';
    if (c == '-' || c == '+') {
        ++in.begin;
        if (in.begin == in.end && !refill(in, out)) {
            return std::nullopt;
        }
    }
    if (!is_digit(*next(in))) {
        return std::nullopt;
    }
    std::int64_t magnitude = 0;
    do {
        const char* digit = next(in);
        for (; is_digit(*digit) && magnitude <= beyond_int32; ++digit) {
            magnitude = magnitude * 10 + (*digit - '0');
        }
        while (is_digit(*digit)) {
            ++digit;
        }
        consume_to(in, digit);
        // A digit that ends the buffer may not end the number.
    } while (in.begin == in.end && refill(in, out));
    return negative ? -magnitude : magnitude;
}

// Consumes the rest of the line, its line end included.
void discard_line(input_end& in, output_end& out) {
    do {
        const std::string_view rest(next(in), in.end - in.begin);
        const std::size_t line_end = rest.find('\n');
        if (line_end != std::string_view::npos) {
            in.begin += line_end + 1;
            return;
        }
        in.begin = in.end;
    } while (refill(in, out));
}

constexpr std::string_view prompt_start = "Provide a number x between ";
constexpr std::string_view prompt_middle = " and ";
constexpr std::string_view prompt_end = ": ";
constexpr std::size_t longest_int32 = 11;  // -2147483648

// The prompt, in room for the one with the longest bounds.
struct prompt_text {
    std::array<char, 64> text{};
    std::size_t size = 0;
};
static_assert(prompt_start.size() + prompt_middle.size() + prompt_end.size() + 2 * longest_int32 <=
              std::tuple_size_v<decltype(prompt_text::text)>);

char* append(char* at, std::string_view part) { return std::copy(part.begin(), part.end(), at); }

// As std::to_chars() would, which libc++ has in its shared library only: the
// program would load the C++ runtime for this one call.
char* append_decimal(char* at, std::int32_t value) {
    if (value < 0) {
        *at++ = '-';
    }
    // Negated as unsigned, since the lowest value has no positive twin.
    std::uint32_t magnitude =
        value < 0 ? 0U - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    char* end = at + 1;
    for (std::uint32_t rest = magnitude / 10; rest != 0; rest /= 10) {
        ++end;
    }
    for (char* digit = end; digit != at; magnitude /= 10) {
        *--digit = static_cast<char>('0' + magnitude % 10);
    }
    return end;
}

prompt_text make_prompt(std::int32_t lower, std::int32_t upper) {
    prompt_text prompt;
    char* at = append(prompt.text.data(), prompt_start);
    at = append_decimal(at, lower);
    at = append(at, prompt_middle);
    at = append_decimal(at, upper);
    at = append(at, prompt_end);
    prompt.size = static_cast<std::size_t>(at - prompt.text.data());
    return prompt;
}

// The whole room is copied, which the compiler does in a few moves; a copy of
// the prompt's own size would call memcpy for every rejected number. What
// lies past the prompt is overwritten by what follows it.
void write_prompt(output_end& out, const prompt_text& prompt) {
    if (out.buffer.size() - out.size < prompt.text.size()) {
        if (!flush(out) || out.buffer.size() < prompt.text.size()) {
            flush(out, {prompt.text.data(), prompt.size});
            return;
        }
    }
    std::memcpy(out.buffer.data() + out.size, prompt.text.data(), prompt.text.size());
    out.size += prompt.size;
}

// A descriptor that a parent left non-blocking answers EAGAIN where the
// reader would wait; then it waits here, for as long as it takes, and says
// so by that EAGAIN, so that the call is made again. The descriptor's flags
// belong to an open file the parent shares, and are left as they are.
ssize_t wait_if_not_ready(ssize_t n, int fd, short events) {
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        const int error = errno;
        pollfd ready{fd, events, 0};
        static_cast<void>(poll(&ready, 1, -1));
        errno = error;
    }
    return n;
}

ssize_t read_descriptor(void* fd, std::span<char> buffer) {
    const int descriptor = *static_cast<const int*>(fd);
    return wait_if_not_ready(read(descriptor, buffer.data(), buffer.size()), descriptor, POLLIN);
}

ssize_t write_descriptor(void* fd, std::string_view data) {
    const int descriptor = *static_cast<const int*>(fd);
    return wait_if_not_ready(write(descriptor, data.data(), data.size()), descriptor, POLLOUT);
}

static_assert(sizeof(off_t) >= 8, "files past 2 GiB need a 64-bit off_t (_FILE_OFFSET_BITS=64)");

// The next program to read a file standard input is on starts right after
// what the dialogue consumed, as it would had no input been read ahead. A pipe
// or a terminal cannot take it back, and lseek() says so.
void hand_back(int fd, const input_end& in) {
    const std::uint64_t unconsumed = unsettled(in);
    if (unconsumed > 0) {
        static_cast<void>(lseek(fd, -static_cast<off_t>(unconsumed), SEEK_CUR));
    }
}

// A broken pipe (SIGPIPE) and a file grown to its size limit (SIGXFSZ) end
// the program by their signal, as they end other tools, but not before the
// input is handed back: they are held blocked from the first write on, and
// the mask found at the start, once restored, lets a held one act.
sigset_t hold_write_signals() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGPIPE);
    sigaddset(&held, SIGXFSZ);
    sigset_t found;
    sigprocmask(SIG_BLOCK, &held, &found);
    return found;
}

void release_write_signals(const sigset_t& found) { sigprocmask(SIG_SETMASK, &found, nullptr); }

// Nothing is left to do if these fail too.
void report_read_error(int error) {
    static_cast<void>(std::fprintf(stderr, "parity: read error: %s\n", std::strerror(error)));
}

void report_write_error(int error) {
    static_cast<void>(std::fprintf(stderr, "parity: write error: %s\n",
                                   error != 0 ? std::strerror(error) : "nothing was written"));
}

[[noreturn]] void fail_writing(int error) {
    report_write_error(error);
    std::exit(EXIT_FAILURE);
}

// Large enough that input at hand and prompts for it each move in few calls.
constexpr std::size_t buffer_size = std::size_t{64} * 1024;

}  // namespace

std::uint64_t unsettled(const input_end& in) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(in.end) - in.settled);
}

bool flush(output_end& out, std::string_view more) {
    std::string_view pending(out.buffer.data(), out.size);
    out.size = 0;
    for (std::string_view* part : {&pending, &more}) {
        while (!out.failed && !part->empty()) {
            const ssize_t n = out.write(out.sink, *part);
            if (n > 0) {
                part->remove_prefix(static_cast<std::size_t>(n));
            } else if (n < 0 && not_yet(errno)) {
                continue;
            } else {
                out.failed = true;
                out.error = n < 0 ? errno : 0;
            }
        }
    }
    return !out.failed;
}

std::optional<std::int32_t> read_bounded_int(input_end& in, output_end& out, std::int32_t lower,
                                             std::int32_t upper) {
    assert(lower <= upper && "the lower bound lies above the upper");
    assert(in.buffer.size() >= 2 && "the input buffer holds under 2 bytes");
    assert(in.begin <= in.end && in.end < in.buffer.size() &&
           "the unconsumed input lies outside the buffer");
    in.buffer[in.end] = sentinel;
    settle(in);
    const prompt_text prompt = make_prompt(lower, upper);
    while (!out.failed) {
        write_prompt(out, prompt);
        const int c = skip_space(in, out);
        if (c == end_of_input) {
            break;
        }
        // A number or a line of text that a failed write cuts short is given
        // back whole: the next reader of the input starts at its beginning.
        settle(in);
        const std::optional<std::int64_t> number = read_number(in, out, c);
        if (!number) {
            discard_line(in, out);
        }
        if (out.failed) {
            break;
        }
        settle(in);
        if (number && *number >= lower && *number <= upper) {
            return static_cast<std::int32_t>(*number);
        }
    }
    return std::nullopt;
}

std::int32_t read_valid_int(std::int32_t lower, std::int32_t upper) {
    // Not on the stack, which may be small (a service's limit can be 16 KiB),
    // and untouched until used. Each is written before it is read.
    static std::array<char, buffer_size> in_buffer;
    static std::array<char, buffer_size> out_buffer;
    int in_fd = STDIN_FILENO;
    int out_fd = STDOUT_FILENO;
    input_end in{.read = read_descriptor, .source = &in_fd, .buffer = in_buffer};
    output_end out{.write = write_descriptor, .sink = &out_fd, .buffer = out_buffer};

    const sigset_t found = hold_write_signals();
    const std::optional<std::int32_t> number = read_bounded_int(in, out, lower, upper);
    if (number) {
        flush(out);
    } else if (!out.failed) {
        // The end of the input: the prompt's line is closed.
        flush(out, "\n");
    }
    hand_back(in_fd, in);
    release_write_signals(found);

    if (out.failed) {
        fail_writing(out.error);
    }
    if (number) {
        return *number;
    }
    if (in.error != 0) {
        report_read_error(in.error);
    }
    std::exit(close_stdout(EXIT_FAILURE));
}

void write_stdout(std::string_view text) {
    int fd = STDOUT_FILENO;
    output_end out{.write = write_descriptor, .sink = &fd, .buffer = {}};
    if (!flush(out, text)) {
        fail_writing(out.error);
    }
}

int close_stdout(int status) {
    if (close(STDOUT_FILENO) != 0) {
        report_write_error(errno);
        return EXIT_FAILURE;
    }
    return status;
}
