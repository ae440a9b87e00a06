// Feeds arbitrary bytes to the reader and checks what it does against a slow,
// obvious model of the same rules.
//
// An input is: 4 bytes of the lower bound and 4 of the upper (either order;
// they are sorted), 1 byte that sets how many bytes each read of the input
// delivers, then the input itself. The reader returns at the end of its input
// instead of ending the process, so every input runs to its end in-process.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "reader.hpp"

namespace {

// Input delivered a few bytes at a time, so that numbers and lines are split
// across reads at every possible place.
class trickling_input : public std::streambuf {
  public:
    trickling_input(std::string_view text, std::size_t piece) : text_(text), piece_(piece) {}

    std::string unread() const {
        const std::size_t in_buffer = static_cast<std::size_t>(egptr() - gptr());
        return std::string(text_.substr(delivered_ - in_buffer));
    }

  protected:
    int_type underflow() override {
        if (delivered_ == text_.size()) {
            return traits_type::eof();
        }
        const std::size_t n = std::min(piece_, text_.size() - delivered_);
        // The get area is only ever read from.
        char* start = const_cast<char*>(text_.data()) + delivered_;
        setg(start, start, start + n);
        delivered_ += n;
        return traits_type::to_int_type(*start);
    }

  private:
    std::string_view text_;
    std::size_t piece_;
    std::size_t delivered_ = 0;
};

bool is_space(char c) { return std::string_view(" \t\n\v\f\r").find(c) != std::string_view::npos; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of a signed run of digits if it has at most 18 significant
// digits; a longer one lies outside every pair of 32-bit bounds anyway.
std::optional<std::int64_t> value_of(std::string_view token) {
    const bool negative = token.front() == '-';
    if (negative || token.front() == '+') {
        token.remove_prefix(1);
    }
    const std::size_t significant = token.find_first_not_of('0');
    if (significant == std::string_view::npos) {
        return 0;
    }
    token.remove_prefix(significant);
    if (token.size() > 18) {
        return std::nullopt;
    }
    const std::int64_t magnitude = std::stoll(std::string(token));
    return negative ? -magnitude : magnitude;
}

struct expectation {
    std::optional<std::int64_t> number;
    std::size_t attempts = 0;
    std::size_t consumed = 0;
};

// What the reader must do with `input`, one attempt after another.
expectation model(std::string_view input, std::int32_t lower, std::int32_t upper) {
    std::size_t at = 0;
    for (std::size_t attempts = 1;; ++attempts) {
        while (at < input.size() && is_space(input[at])) {
            ++at;
        }
        if (at == input.size()) {
            return {std::nullopt, attempts, at};
        }
        const std::size_t start = at;
        if (input[at] == '+' || input[at] == '-') {
            ++at;
        }
        const std::size_t digits = at;
        while (at < input.size() && is_digit(input[at])) {
            ++at;
        }
        if (at == digits) {
            const std::size_t line_end = input.find('\n', start);
            at = line_end == std::string_view::npos ? input.size() : line_end + 1;
            continue;
        }
        const std::optional<std::int64_t> value = value_of(input.substr(start, at - start));
        if (value && *value >= lower && *value <= upper) {
            return {value, attempts, at};
        }
    }
}

void check(bool holds, const char* what) {
    if (!holds) {
        static_cast<void>(std::fprintf(stderr, "reader_fuzzer: %s\n", what));
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 9) {
        return 0;
    }
    std::int32_t first = 0;
    std::int32_t second = 0;
    std::memcpy(&first, data, sizeof first);
    std::memcpy(&second, data + 4, sizeof second);
    const std::int32_t lower = std::min(first, second);
    const std::int32_t upper = std::max(first, second);
    const std::size_t piece = std::size_t{data[8]} + 1;
    const std::string_view input(reinterpret_cast<const char*>(data + 9), size - 9);

    trickling_input in(input, piece);
    std::ostringstream out;
    const std::optional<std::int32_t> result = read_bounded_int(in, out, lower, upper);
    const expectation expected = model(input, lower, upper);

    check(!result || (lower <= *result && *result <= upper), "returned a number out of bounds");
    check(result.has_value() == expected.number.has_value(),
          "returned a number where the model ends, or the reverse");
    check(!result || *result == *expected.number, "returned another number than the model");
    std::string prompts;
    const std::string prompt = "Provide a number x between " + std::to_string(lower) + " and " +
                               std::to_string(upper) + ": ";
    for (std::size_t i = 0; i < expected.attempts; ++i) {
        prompts += prompt;
    }
    check(out.str() == prompts, "wrote another number of prompts than the model has attempts");
    check(in.unread() == input.substr(expected.consumed),
          "consumed another part of the input than the model");
    return 0;
}
