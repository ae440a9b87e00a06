#pragma once

// A slow, obvious model of the reader's rules, which the fuzzer and the
// exhaustive check hold the core against: what one call does with an input,
// attempt after attempt, and where it hands the input back to when a read
// or a write cuts it short.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parity::model {

inline bool is_space(char c) {
    return std::string_view(" \t\n\v\f\r").find(c) != std::string_view::npos;
}
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of a signed run of digits if it has at most 18 significant
// digits; a longer one lies outside every pair of 32-bit bounds anyway.
inline std::optional<std::int64_t> value_of(std::string_view token) {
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

// What one attempt took from the input: a number, or a line of text with
// its line end, if it has one.
struct token {
    std::size_t start = 0;
    std::size_t end = 0;
    bool is_number = false;
};

struct expectation {
    std::size_t start = 0;      // where the call begins in the input
    std::vector<token> tokens;  // one an attempt that found one, the cut one too
    std::optional<std::int64_t> number;
    std::size_t attempts = 0;
    std::size_t consumed = 0;
    // Where a read error after the input's last byte cut the call short: the
    // offset the input is handed back to.
    std::optional<std::size_t> cut_short_at;
    // For each offset of the input, and its end, the attempt during which
    // the reader first looks at it: that many prompts must be out by then.
    std::vector<std::size_t> attempt_at_first_look;
};

// What a call of the reader must do with `input` from `start_of_call` on,
// one attempt after another, where the input ends after its last byte, or
// fails there with a read error if `ends_in_error`. Only the end ends a
// number or a line of text: a read error cuts it short.
inline expectation expect(std::string_view input, std::size_t start_of_call, std::int32_t lower,
                          std::int32_t upper, bool ends_in_error) {
    expectation e;
    e.start = start_of_call;
    e.attempt_at_first_look.assign(input.size() + 1, 0);
    std::size_t at = start_of_call;
    std::size_t finished = start_of_call;  // past the last token finished with
    const auto look = [&](std::size_t offset) {
        std::size_t& first = e.attempt_at_first_look[offset];
        first = first == 0 ? e.attempts : first;
    };
    const auto more = [&]() {
        look(at);
        return at < input.size();
    };
    const auto cut_short = [&](std::size_t hand_back_to) {
        e.consumed = input.size();
        e.cut_short_at = hand_back_to;
        return e;
    };
    for (e.attempts = 1;; ++e.attempts) {
        while (more() && is_space(input[at])) {
            ++at;
        }
        if (at == input.size()) {
            if (ends_in_error) {
                return cut_short(finished);
            }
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
            e.tokens.push_back({.start = start, .end = at, .is_number = false});
            if (ends_in_error && line_end == std::string_view::npos) {
                return cut_short(start);
            }
            finished = at;
            continue;
        }
        e.tokens.push_back({.start = start, .end = at, .is_number = true});
        if (ends_in_error && at == input.size()) {
            return cut_short(start);
        }
        finished = at;
        const std::optional<std::int64_t> value = value_of(input.substr(start, at - start));
        if (value && *value >= lower && *value <= upper) {
            e.number = value;
            e.consumed = at;
            return e;
        }
    }
}

// Where the input is handed back to after a write failed that carried the
// call's prompts from `first_carried` on (0 for the call's first; a write
// that carried an earlier call's too counts as 0): the start of that
// prompt's attempt, which is the end of the number or line of text before
// it, or else the call's start. The attempts before were asked for by
// prompts that went out; those after it never were.
inline std::size_t hand_back_point(const expectation& e, std::size_t first_carried) {
    return first_carried == 0 ? e.start : e.tokens[first_carried - 1].end;
}

}  // namespace parity::model
