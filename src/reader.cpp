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
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace {

constexpr int end_of_input = std::char_traits<char>::eof();

// White space as "%d" skips it in the C locale: the blank, and \t \n \v \f \r,
// which stand together in ASCII.
bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// One call's two ends, and the prompts it has written but not yet handed to
// the output stream. Prompts are gathered into large blocks because a stream
// write for each would cost more than reading the number that answers it.
struct dialogue {
    std::streambuf& in;
    std::ostream& out;
    std::string_view prompt;
    std::unique_ptr<char[]> gathered;  // room for gathered_limit and one prompt more
    std::size_t gathered_size = 0;
};

constexpr std::size_t gathered_limit = std::size_t{64} * 1024;

void hand_over(dialogue& d) {
    d.out.write(d.gathered.get(), static_cast<std::streamsize>(d.gathered_size));
    d.gathered_size = 0;
}

void write_prompt(dialogue& d) {
    std::copy(d.prompt.begin(), d.prompt.end(), d.gathered.get() + d.gathered_size);
    d.gathered_size += d.prompt.size();
    if (d.gathered_size >= gathered_limit) {
        hand_over(d);
    }
}

// Everything written must be out before the program waits for input.
[[gnu::noinline]] void before_waiting(dialogue& d) {
    hand_over(d);
    d.out.flush();
}

// The next input character, left unread, or end_of_input. The output is
// flushed first when the input buffer is empty and the next read may wait; it
// is not flushed while the next input is already at hand.
// A read error counts as the end of the input. libstdc++'s file buffer throws
// it, which the formatted extractors would have caught.
[[gnu::always_inline]] inline int peek(dialogue& d) {
    if (d.in.in_avail() <= 0) {
        before_waiting(d);
    }
    try {
        return d.in.sgetc();
    } catch (const std::ios_base::failure&) {
        return end_of_input;
    }
}

// Consumes the character that peek() returned.
void consume(dialogue& d) { d.in.sbumpc(); }

void append_decimal(std::string& text, std::int32_t value) {
    std::array<char, std::numeric_limits<std::int32_t>::digits10 + 2> digits{};
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    assert(error == std::errc{});
    text.append(digits.data(), end);
}

std::string make_prompt(std::int32_t lower, std::int32_t upper) {
    std::string prompt = "Provide a number x between ";
    append_decimal(prompt, lower);
    prompt += " and ";
    append_decimal(prompt, upper);
    prompt += ": ";
    return prompt;
}

// Any magnitude above this lies outside every pair of 32-bit bounds. Digits
// past it are still consumed but no longer added in, so nothing can wrap.
constexpr std::int64_t beyond_int32 = std::int64_t{1} << 32;

// Consumes an optional sign and the decimal digits after it, and returns the
// number; a number too big for 32 bits comes out as some value outside their
// range, never wrapped into it. Returns nothing if no digit follows the sign.
// `c` is the next input character, as peek() returned it.
std::optional<std::int64_t> read_number(dialogue& d, int c) {
    const bool negative = c == '-';
    if (c == '-' || c == '+') {
        consume(d);
        c = peek(d);
    }
    if (!is_digit(c)) {
        return std::nullopt;
    }
    std::int64_t magnitude = 0;
    do {
        if (magnitude <= beyond_int32) {
            magnitude = magnitude * 10 + (c - '0');
        }
        consume(d);
        c = peek(d);
    } while (is_digit(c));
    return negative ? -magnitude : magnitude;
}

// Consumes the rest of the line, its line end included.
void discard_line(dialogue& d) {
    for (int c = peek(d); c != end_of_input; c = peek(d)) {
        consume(d);
        if (c == '\n') {
            return;
        }
    }
}

// Nothing is left to do if this fails too.
void report_write_error(int error) {
    if (error != 0) {
        static_cast<void>(std::fprintf(stderr, "parity: write error: %s\n", std::strerror(error)));
    } else {
        static_cast<void>(std::fputs("parity: write error\n", stderr));
    }
}

}  // namespace

std::optional<std::int32_t> read_bounded_int(std::streambuf& in, std::ostream& out,
                                             std::int32_t lower, std::int32_t upper) {
    assert(lower <= upper && "the lower bound lies above the upper");
    const std::string prompt = make_prompt(lower, upper);
    dialogue d{in, out, prompt,
               std::make_unique_for_overwrite<char[]>(gathered_limit + prompt.size())};
    for (;;) {
        write_prompt(d);
        int c = peek(d);
        while (is_space(c)) {
            consume(d);
            c = peek(d);
        }
        if (c == end_of_input) {
            hand_over(d);
            return std::nullopt;
        }
        const std::optional<std::int64_t> number = read_number(d, c);
        if (!number) {
            discard_line(d);
        } else if (*number >= lower && *number <= upper) {
            hand_over(d);
            return static_cast<std::int32_t>(*number);
        }
    }
}

std::int32_t read_valid_int(std::int32_t lower, std::int32_t upper) {
    const std::optional<std::int32_t> number =
        read_bounded_int(*std::cin.rdbuf(), std::cout, lower, upper);
    if (!number) {
        write_stdout("\n");
        std::exit(close_stdout(EXIT_FAILURE));
    }
    return *number;
}

void write_stdout(std::string_view text) {
    const auto size = static_cast<std::streamsize>(text.size());
    if (std::cout.rdbuf()->sputn(text.data(), size) != size) {
        std::cout.setstate(std::ios_base::badbit);
    }
}

int close_stdout(int status) {
    // Straight to the buffer: once the stream has failed, flush() would not
    // even try, and a fresh try tells why the output cannot get out.
    errno = 0;
    const bool flushed = std::cout.rdbuf()->pubsync() == 0;
    if (!flushed || std::cout.fail()) {
        report_write_error(errno);
        return EXIT_FAILURE;
    }
    // Closing the descriptor can still report a write that failed late. Only
    // the descriptor: C's stdout never held any of the output.
    errno = 0;
    if (close(STDOUT_FILENO) != 0) {
        report_write_error(errno);
        return EXIT_FAILURE;
    }
    return status;
}
