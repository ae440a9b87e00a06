#include "reader_core.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace parity {
namespace {

constexpr int no_more_input = -1;

// A caller's error that would make the reader write outside a buffer, or
// step past what a call returned, is stopped in every build, as a fortified
// C library stops an overflow: a line on standard error, then abort().
void require(bool holds, const char* what) {
    if (!holds) {
        static_cast<void>(std::fprintf(stderr, "parity reader: %s\n", what));
        std::abort();
    }
}

// White space as "%d" skips it in the C locale: the blank, and \t \n \v \f \r,
// which stand together in ASCII.
bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The byte after the unconsumed input, buffer[filled], is always this one,
// which is neither white space nor a digit. So the loops over white space and
// digits stop where the delivered bytes do without watching for it; where
// they stop at a 0 byte they ask whether the bytes ran out.
constexpr char sentinel = '\0';

// Neither EINTR nor EAGAIN is the end of the input or a failure: the call is
// made again.
bool not_yet(int error) { return error == EINTR || error == EAGAIN || error == EWOULDBLOCK; }

// Every read may wait, so everything written goes out before it: the prompt
// must be seen before the answer can be typed. Once the input has ended it
// is not read again; all of it counts as consumed.
bool refill(reader_input& in, reader_output& out) {
    assert(in.consumed == in.filled);
    if (in.exhausted || !flush(out)) {
        return false;
    }
    for (;;) {
        const ssize_t n = in.read(in.source, in.buffer.first(in.buffer.size() - 1));
        if (n > 0) {
            require(static_cast<std::size_t>(n) < in.buffer.size(),
                    "a read delivered more than it was offered");
            // The new bytes start at index 0, where the old ones stopped.
            in.settled -= static_cast<std::int64_t>(in.filled);
            in.consumed = 0;
            in.filled = static_cast<std::size_t>(n);
            in.buffer[in.filled] = sentinel;
            return true;
        }
        if (n < 0 && not_yet(errno)) {
            continue;
        }
        in.exhausted = true;
        in.error = n < 0 ? errno : 0;
        in.settled = static_cast<std::int64_t>(in.filled);
        return false;
    }
}

const char* next(const reader_input& in) { return in.buffer.data() + in.consumed; }

void consume_to(reader_input& in, const char* at) {
    in.consumed = static_cast<std::size_t>(at - in.buffer.data());
}

// What is consumed up to here stays consumed, even if a write fails later.
void settle(reader_input& in) { in.settled = static_cast<std::int64_t>(in.consumed); }

// Consumes white space; returns the next input character, left unconsumed,
// or no_more_input.
int skip_space(reader_input& in, reader_output& out) {
    do {
        const char* c = next(in);
        while (is_space(*c)) {
            ++c;
        }
        consume_to(in, c);
        if (in.consumed != in.filled) {
            return static_cast<unsigned char>(*c);
        }
    } while (refill(in, out));
    return no_more_input;
}

// Any magnitude above this lies outside every pair of 32-bit bounds. Digits
// past it are still consumed but no longer added in, so nothing can wrap.
constexpr std::int64_t beyond_int32 = std::int64_t{1} << 32;

// Consumes an optional sign and the decimal digits after it, and returns the
// number; a number too big for 32 bits comes out as some value outside their
// range, never wrapped into it. Returns nothing if no digit follows the sign.
// `c` is the next input character, as skip_space() returned it.
std::optional<std::int64_t> read_number(reader_input& in, reader_output& out, int c) {
    const bool negative = c == '-';
    if (c == '-' || c == '+') {
        ++in.consumed;
        if (in.consumed == in.filled && !refill(in, out)) {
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
        // The last digit delivered may not be the number's last.
    } while (in.consumed == in.filled && refill(in, out));
    return negative ? -magnitude : magnitude;
}

// Consumes the rest of the line, its newline included.
void discard_line(reader_input& in, reader_output& out) {
    do {
        const std::size_t newline = unconsumed(in).find('\n');
        if (newline != std::string_view::npos) {
            in.consumed += newline + 1;
            return;
        }
        in.consumed = in.filled;
    } while (refill(in, out));
}

constexpr std::string_view prompt_before = "Provide a number x between ";
constexpr std::string_view prompt_between = " and ";
constexpr std::string_view prompt_after = ": ";
constexpr std::size_t longest_int32 = 11;  // -2147483648

// Room for the prompt with the longest bounds (60 bytes), rounded up to a
// size that is copied in a few moves of whole words.
constexpr std::size_t prompt_room = 64;
static_assert(prompt_before.size() + prompt_between.size() + prompt_after.size() +
                  2 * longest_int32 <=
              prompt_room);

struct prompt_text {
    std::array<char, prompt_room> text{};
    std::size_t size = 0;
};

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
    char* past_digits = at + 1;
    for (std::uint32_t rest = magnitude / 10; rest != 0; rest /= 10) {
        ++past_digits;
    }
    for (char* digit = past_digits; digit != at; magnitude /= 10) {
        *--digit = static_cast<char>('0' + magnitude % 10);
    }
    return past_digits;
}

prompt_text make_prompt(std::int32_t lower, std::int32_t upper) {
    prompt_text prompt;
    char* at = append(prompt.text.data(), prompt_before);
    at = append_decimal(at, lower);
    at = append(at, prompt_between);
    at = append_decimal(at, upper);
    at = append(at, prompt_after);
    prompt.size = static_cast<std::size_t>(at - prompt.text.data());
    return prompt;
}

// The whole room is copied, which the compiler does in a few moves; a copy of
// the prompt's own size would call memcpy for every rejected number. What
// lies past the prompt is overwritten by what follows it.
void write_prompt(reader_output& out, const prompt_text& prompt) {
    if (out.buffer.size() - out.gathered < prompt_room) {
        if (!flush(out) || out.buffer.size() < prompt_room) {
            flush(out, {prompt.text.data(), prompt.size});
            return;
        }
    }
    std::memcpy(out.buffer.data() + out.gathered, prompt.text.data(), prompt_room);
    out.gathered += prompt.size;
}

}  // namespace

std::string_view unconsumed(const reader_input& in) {
    return {in.buffer.data() + in.consumed, in.filled - in.consumed};
}

std::string_view gathered(const reader_output& out) { return {out.buffer.data(), out.gathered}; }

std::uint64_t unsettled(const reader_input& in) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(in.filled) - in.settled);
}

bool flush(reader_output& out, std::string_view more) {
    std::string_view pending = gathered(out);
    out.gathered = 0;
    for (std::string_view* part : {&pending, &more}) {
        while (!out.failed && !part->empty()) {
            const ssize_t n = out.write(out.sink, *part);
            if (n > 0) {
                require(static_cast<std::size_t>(n) <= part->size(),
                        "a write took more than it was offered");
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

std::optional<std::int32_t> read_bounded_int(reader_input& in, reader_output& out,
                                             std::int32_t lower, std::int32_t upper) {
    assert(lower <= upper && "the lower bound lies above the upper");
    require(in.filled < in.buffer.size(), "the unconsumed input lies outside the buffer");
    assert(in.buffer.size() >= 2 && "the input buffer holds under 2 bytes");
    require(in.consumed <= in.filled, "consumed lies past what was filled");
    require(out.gathered <= out.buffer.size(), "the gathered output lies outside the buffer");
    in.buffer[in.filled] = sentinel;
    settle(in);
    const prompt_text prompt = make_prompt(lower, upper);
    while (!out.failed) {
        write_prompt(out, prompt);
        // Nothing is consumed once a write has failed.
        if (out.failed) {
            break;
        }
        const int c = skip_space(in, out);
        if (c == no_more_input) {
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

}  // namespace parity
