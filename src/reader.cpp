#include "reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <charconv>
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

// Every read may wait, so everything written goes out before it: the prompt
// must be seen before the answer can be typed. Once the input has ended it
// is not read again.
bool refill(input_end& in, output_end& out) {
    assert(in.begin == in.end);
    if (in.ended || !flush(out)) {
        return false;
    }
    for (;;) {
        const ssize_t n = in.read(in.source, in.buffer.first(in.buffer.size() - 1));
        if (n > 0) {
            in.begin = 0;
            in.end = static_cast<std::size_t>(n);
            in.buffer[in.end] = sentinel;
            return true;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        in.ended = true;
        return false;
    }
}

const char* next(const input_end& in) { return in.buffer.data() + in.begin; }

void consume_to(input_end& in, const char* at) {
    in.begin = static_cast<std::size_t>(at - in.buffer.data());
}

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

prompt_text make_prompt(std::int32_t lower, std::int32_t upper) {
    prompt_text prompt;
    char* const end = prompt.text.data() + prompt.text.size();
    char* at = append(prompt.text.data(), prompt_start);
    at = std::to_chars(at, end, lower).ptr;
    at = append(at, prompt_middle);
    at = std::to_chars(at, end, upper).ptr;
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

ssize_t read_descriptor(void* fd, std::span<char> buffer) {
    return read(*static_cast<const int*>(fd), buffer.data(), buffer.size());
}

ssize_t write_descriptor(void* fd, std::string_view data) {
    return write(*static_cast<const int*>(fd), data.data(), data.size());
}

// The next program to read a file standard input is on starts right after
// what the dialogue consumed, as it would had no input been read ahead. A pipe
// or a terminal cannot take it back, and lseek() says so.
void hand_back(int fd, const input_end& in) {
    if (in.end > in.begin) {
        static_cast<void>(lseek(fd, -static_cast<off_t>(in.end - in.begin), SEEK_CUR));
    }
}

// Nothing is left to do if this fails too.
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

bool flush(output_end& out, std::string_view more) {
    std::string_view pending(out.buffer.data(), out.size);
    out.size = 0;
    for (std::string_view* part : {&pending, &more}) {
        while (!out.failed && !part->empty()) {
            const ssize_t n = out.write(out.sink, *part);
            if (n > 0) {
                part->remove_prefix(static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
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
    assert(in.buffer.size() >= 2 && in.end < in.buffer.size());
    in.buffer[in.end] = sentinel;
    const prompt_text prompt = make_prompt(lower, upper);
    while (!out.failed) {
        write_prompt(out, prompt);
        const int c = skip_space(in, out);
        if (c == end_of_input) {
            break;
        }
        const std::optional<std::int64_t> number = read_number(in, out, c);
        if (!number) {
            discard_line(in, out);
        } else if (*number >= lower && *number <= upper && !out.failed) {
            return static_cast<std::int32_t>(*number);
        }
    }
    return std::nullopt;
}

std::int32_t read_valid_int(std::int32_t lower, std::int32_t upper) {
    int in_fd = STDIN_FILENO;
    int out_fd = STDOUT_FILENO;
    // Each is written before it is read, so neither is cleared first.
    std::array<char, buffer_size> in_buffer;
    std::array<char, buffer_size> out_buffer;
    input_end in{read_descriptor, &in_fd, in_buffer};
    output_end out{write_descriptor, &out_fd, out_buffer};

    const std::optional<std::int32_t> number = read_bounded_int(in, out, lower, upper);
    hand_back(in_fd, in);
    if (!number) {
        // The end of the input: the prompt's line is closed. After a failed
        // write nothing more is written.
        flush(out, "\n");
    } else if (flush(out)) {
        return *number;
    }
    if (out.failed) {
        fail_writing(out.error);
    }
    std::exit(close_stdout(EXIT_FAILURE));
}

void write_stdout(std::string_view text) {
    int fd = STDOUT_FILENO;
    output_end out{write_descriptor, &fd, {}};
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
