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
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reader.hpp"

namespace {

// Input delivered a few bytes at a time, so that numbers and lines are split
// across reads at every possible place. Before each read, which a real input
// might make the reader wait for, it calls `on_wait` with the offset of the
// first byte it is about to deliver.
class trickling_input : public std::streambuf {
  public:
    trickling_input(std::string_view text, std::size_t piece,
                    std::function<void(std::size_t)> on_wait)
        : text_(text), piece_(piece), on_wait_(std::move(on_wait)) {}

    std::string unread() const {
        const std::size_t in_buffer = static_cast<std::size_t>(egptr() - gptr());
        return std::string(text_.substr(delivered_ - in_buffer));
    }

  protected:
    int_type underflow() override {
        on_wait_(delivered_);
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
    std::function<void(std::size_t)> on_wait_;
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
    // For each offset of the input, and its end, the attempt during which
    // the reader first looks at it: that many prompts must be out by then.
    std::vector<std::size_t> attempt_at_first_look;
};

// What the reader must do with `input`, one attempt after another.
expectation model(std::string_view input, std::int32_t lower, std::int32_t upper) {
    expectation e;
    e.attempt_at_first_look.assign(input.size() + 1, 0);
    std::size_t at = 0;
    const auto look = [&](std::size_t offset) {
        std::size_t& first = e.attempt_at_first_look[offset];
        first = first == 0 ? e.attempts : first;
    };
    const auto more = [&]() {
        look(at);
        return at < input.size();
    };
    for (e.attempts = 1;; ++e.attempts) {
        while (more() && is_space(input[at])) {
            ++at;
        }
        if (at == input.size()) {
            e.consumed = at;
            return e;
        }
        const std::size_t start = at;
        if (input[at] == '+' || input[at] == '-') {
            ++at;
        }
        const std::size_t digits = at;
        while (more() && is_digit(input[at])) {
            ++at;
        }
        if (at == digits) {
            const std::size_t line_end = input.find('\n', start);
            at = line_end == std::string_view::npos ? input.size() : line_end + 1;
            for (std::size_t offset = start; offset <= std::min(line_end, input.size()); ++offset) {
                look(offset);
            }
            continue;
        }
        const std::optional<std::int64_t> value = value_of(input.substr(start, at - start));
        if (value && *value >= lower && *value <= upper) {
            e.number = value;
            e.consumed = at;
            return e;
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

    const expectation expected = model(input, lower, upper);
    const std::string prompt = "Provide a number x between " + std::to_string(lower) + " and " +
                               std::to_string(upper) + ": ";
    const auto prompts = [&](std::size_t count) {
        std::string all;
        for (std::size_t i = 0; i < count; ++i) {
            all += prompt;
        }
        return all;
    };

    std::ostringstream out;
    // The output only grows, and its whole text is checked at the end, so at
    // each read its length tells how many prompts are out.
    const auto on_wait = [&](std::size_t offset) {
        const auto written = static_cast<std::size_t>(out.tellp());
        const std::size_t first_look = expected.attempt_at_first_look[offset];
        if (offset < input.size()) {
            check(written == first_look * prompt.size(),
                  "waited for input before its prompt was out");
        } else {
            // The end of the input is looked at again by later attempts.
            check(written % prompt.size() == 0 && written / prompt.size() >= first_look,
                  "waited for the end of the input before its prompt was out");
        }
    };
    trickling_input in(input, piece, on_wait);
    const std::optional<std::int32_t> result = read_bounded_int(in, out, lower, upper);

    check(!result || (lower <= *result && *result <= upper), "returned a number out of bounds");
    check(result.has_value() == expected.number.has_value(),
          "returned a number where the model ends, or the reverse");
    check(!result || *result == *expected.number, "returned another number than the model");
    check(out.str() == prompts(expected.attempts),
          "wrote another number of prompts than the model has attempts");
    check(in.unread() == input.substr(expected.consumed),
          "consumed another part of the input than the model");
    return 0;
}
