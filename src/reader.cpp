#include "reader.hpp"

#include <unistd.h>

#include <array>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>
#include <system_error>

namespace {

constexpr int end_of_input = std::char_traits<char>::eof();

// White space as "%d" skips it in the C locale.
bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The next input character, left unread, or end_of_input. The output is
// flushed first whenever the input may have to be waited for, so that a prompt
// is out before the program waits, but is not flushed once per prompt while
// the next input is already at hand.
// A read error counts as the end of the input. libstdc++'s file buffer throws
// it, which the formatted extractors would have caught.
int peek(std::streambuf& in, std::ostream& out) {
    if (in.in_avail() <= 0) {
        out.flush();
    }
    try {
        return in.sgetc();
    } catch (const std::ios_base::failure&) {
        return end_of_input;
    }
}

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
std::optional<std::int64_t> read_number(std::streambuf& in, std::ostream& out) {
    int c = peek(in, out);
    const bool negative = c == '-';
    if (c == '-' || c == '+') {
        in.sbumpc();
        c = peek(in, out);
    }
    if (!is_digit(c)) {
        return std::nullopt;
    }
    std::int64_t magnitude = 0;
    do {
        if (magnitude <= beyond_int32) {
            magnitude = magnitude * 10 + (c - '0');
        }
        in.sbumpc();
        c = peek(in, out);
    } while (is_digit(c));
    return negative ? -magnitude : magnitude;
}

// Consumes the rest of the line, its line end included.
void discard_line(std::streambuf& in, std::ostream& out) {
    for (int c = peek(in, out); c != end_of_input; c = peek(in, out)) {
        in.sbumpc();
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
    for (;;) {
        out.write(prompt.data(), static_cast<std::streamsize>(prompt.size()));
        int c = peek(in, out);
        while (is_space(c)) {
            in.sbumpc();
            c = peek(in, out);
        }
        if (c == end_of_input) {
            return std::nullopt;
        }
        const std::optional<std::int64_t> number = read_number(in, out);
        if (!number) {
            discard_line(in, out);
        } else if (*number >= lower && *number <= upper) {
            return static_cast<std::int32_t>(*number);
        }
    }
}

std::int32_t read_valid_int(std::int32_t lower, std::int32_t upper) {
    const std::optional<std::int32_t> number =
        read_bounded_int(*std::cin.rdbuf(), std::cout, lower, upper);
    if (!number) {
        std::cout.put('\n');
        std::exit(close_stdout(EXIT_FAILURE));
    }
    return *number;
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
