// Feeds arbitrary bytes to the reader and checks what it does against a slow,
// obvious model of the same rules.
//
// An input is: 4 bytes of the lower bound and 4 of the upper (in the wrong
// order the call must be refused); 1 byte for the reads, whose low 6 bits set how many bytes
// each delivers (1 to 64), whose bit 6 makes every read fail with EINTR
// first and whose bit 7 makes it find the input not ready (EAGAIN) first;
// 1 byte that, unless 0, lets the output take only `capacity_unit` times that
// many bytes before every write fails; 1 byte whose bit 0 ends the input with
// a read error (EIO) in place of its end, whose bits 1 and 2 make every write
// fail with EINTR, or find the output not ready, first, whose bit 3 gives the
// reader a prompt of the caller's own, whose bit 4 leaves the read function
// null, whose bit 5 makes a second call on what the first left, and whose bit
// 6 leaves the write function null (both misuses to refuse); 1 byte for the
// length of the caller's prompt (0 to 200, the byte modulo 201); 1 byte for
// the size of the output buffer and 1 for that of the input buffer (0 to 255;
// under 2 bytes a misuse); then the input itself. The reader returns at the end of its input
// instead of ending the process, so every input runs to its end in-process.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "prompt_text.hpp"
#include <parity/reader_core.hpp>

namespace {

void check(bool holds, const char* what) {
    if (!holds) {
        static_cast<void>(std::fprintf(stderr, "reader_fuzzer: %s\n", what));
        std::abort();
    }
}

// Calls that fail with EINTR or EAGAIN before each one that goes through, as
// a signal or a non-blocking descriptor make them; neither is an end.
struct try_again_failures {
    bool interrupt = false;
    bool not_ready = false;
    int failed = 0;  // of these, since the last call that went through
};

// Whether this call fails first; sets errno if so.
bool fails_first(try_again_failures& f) {
    const int due = (f.interrupt ? 1 : 0) + (f.not_ready ? 1 : 0);
    if (f.failed < due) {
        errno = f.interrupt && f.failed == 0 ? EINTR : EAGAIN;
        ++f.failed;
        return true;
    }
    f.failed = 0;
    return false;
}

// Input delivered a few bytes at a time, so that numbers and lines are split
// across reads at every possible place. Before each read, which a real input
// might make the reader wait for, it calls `on_read` with the offset of the
// first byte it is about to deliver. Its end is returned once; the input
// would go on after it, as a terminal's does after Ctrl-D, but a read past it
// fails the check.
struct trickling_input {
    std::string_view text;
    std::size_t piece = 1;
    try_again_failures try_again;
    bool ends_in_error = false;  // a read error (EIO) in place of the end
    std::function<void(std::size_t)> on_read;
    std::size_t delivered = 0;
    bool ended = false;
};

ssize_t read_trickle(void* source, std::span<char> buffer) noexcept {
    trickling_input& in = *static_cast<trickling_input*>(source);
    check(!in.ended, "read the input again after its end");
    if (fails_first(in.try_again)) {
        return -1;
    }
    in.on_read(in.delivered);
    if (in.delivered == in.text.size()) {
        in.ended = true;
        if (in.ends_in_error) {
            errno = EIO;
            return -1;
        }
        return 0;
    }
    const std::size_t n = std::min({in.piece, buffer.size(), in.text.size() - in.delivered});
    std::copy_n(in.text.begin() + static_cast<std::ptrdiff_t>(in.delivered), n, buffer.begin());
    in.delivered += n;
    return static_cast<ssize_t>(n);
}

// Where the reader stood in the input when a write first failed.
struct failure_point {
    std::size_t consumed = 0;   // offset of the first byte not consumed
    std::size_t delivered = 0;  // offset of the first byte not delivered
    bool at_the_end = false;    // the end of the input had been read
};

// Output that takes `capacity` bytes, then fails.
struct limited_output {
    std::string written;
    std::size_t capacity = std::string::npos;
    try_again_failures try_again;
    const trickling_input* source = nullptr;
    const parity::reader_input* in = nullptr;
    std::optional<failure_point> failed_at;
};

ssize_t write_limited(void* sink, std::string_view data) noexcept {
    limited_output& out = *static_cast<limited_output*>(sink);
    if (fails_first(out.try_again)) {
        return -1;
    }
    const std::size_t n = std::min(data.size(), out.capacity - out.written.size());
    if (n == 0) {
        if (!out.failed_at) {
            out.failed_at = failure_point{
                .consumed = out.source->delivered - (out.in->filled - out.in->consumed),
                .delivered = out.source->delivered,
                .at_the_end = out.source->ended};
        }
        errno = ENOSPC;
        return -1;
    }
    out.written.append(data.substr(0, n));
    return static_cast<ssize_t>(n);
}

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

// What one attempt took from the input: a number, or a line of text with
// its line end, if it has one.
struct token {
    std::size_t start = 0;
    std::size_t end = 0;
    bool is_number = false;
};

struct expectation {
    std::size_t start = 0;      // where the call begins in the input
    std::vector<token> tokens;  // one an attempt that found one
    std::optional<std::int64_t> number;
    std::size_t attempts = 0;
    std::size_t consumed = 0;
    // For each offset of the input, and its end, the attempt during which
    // the reader first looks at it: that many prompts must be out by then.
    std::vector<std::size_t> attempt_at_first_look;
};

// What a call of the reader must do with `input` from `start` on, one
// attempt after another.
expectation model(std::string_view input, std::size_t start_of_call, std::int32_t lower,
                  std::int32_t upper) {
    expectation e;
    e.start = start_of_call;
    e.attempt_at_first_look.assign(input.size() + 1, 0);
    std::size_t at = start_of_call;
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
            e.tokens.push_back({.start = start, .end = at, .is_number = false});
            continue;
        }
        e.tokens.push_back({.start = start, .end = at, .is_number = true});
        const std::optional<std::int64_t> value = value_of(input.substr(start, at - start));
        if (value && *value >= lower && *value <= upper) {
            e.number = value;
            e.consumed = at;
            return e;
        }
    }
}

// Where the input is handed back to after the write that failed at
// `failure`: the start of the number or line of text it cut short, or else
// just after the last one the dialogue finished with. A number is finished
// once the byte after it, or the end of the input, was seen; a line of text
// once its line end was consumed.
std::size_t hand_back_point(const expectation& e, std::string_view input,
                            const failure_point& failure) {
    std::size_t finished = e.start;
    for (const token& t : e.tokens) {
        const std::size_t at = failure.consumed;
        if (at <= t.start) {
            break;
        }
        const bool seen_past = failure.delivered > t.end || failure.at_the_end ||
                               (!t.is_number && input[t.end - 1] == '\n');
        if (at < t.end || (at == t.end && !seen_past)) {
            return t.start;
        }
        finished = t.end;
    }
    return finished;
}

// Prime, so that the output fills up at every place within a prompt.
constexpr std::size_t capacity_unit = 13;
// Room for a few pieces of input, so that the buffer is refilled many times
// in one input.

// Buffers start full of digits: a byte read where no input was delivered
// shows up as a wrong number.
std::vector<char> digits(std::size_t size) { return std::vector<char>(size, '7'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t header = 14;
    if (size < header) {
        return 0;
    }
    std::int32_t lower = 0;
    std::int32_t upper = 0;
    std::memcpy(&lower, data, sizeof lower);
    std::memcpy(&upper, data + 4, sizeof upper);
    const std::string_view input(reinterpret_cast<const char*>(data + header), size - header);
    const bool callers_prompt = (data[10] & 8U) != 0;
    const std::string prompt = callers_prompt ? parity::tests::distinct_bytes(data[11] % 201U)
                                              : parity::tests::prompt_for(lower, upper);
    const int calls = (data[10] & 32U) != 0 ? 2 : 1;

    limited_output written;
    if (data[9] != 0) {
        written.capacity = std::size_t{data[9]} * capacity_unit;
    }
    written.try_again = {.interrupt = (data[10] & 2U) != 0, .not_ready = (data[10] & 4U) != 0};
    std::vector<char> out_buffer = digits(data[12]);
    parity::reader_output out{.write = (data[10] & 64U) != 0 ? nullptr : write_limited,
                              .sink = &written,
                              .buffer = out_buffer};

    // What the call under way must do, and the prompts that earlier calls wrote.
    expectation expected;
    std::size_t earlier_prompts = 0;
    // The output only grows, and its whole text is checked at the end of each
    // call, so at each read its length tells how many prompts are out.
    const auto on_read = [&](std::size_t offset) {
        check(!out.failed, "read the input after a write failed");
        const std::size_t first_look = earlier_prompts + expected.attempt_at_first_look[offset];
        const std::size_t out_now = written.written.size();
        if (offset < input.size()) {
            check(out_now == first_look * prompt.size(), "read input before its prompt was out");
        } else {
            // The end of the input is looked at again by later attempts.
            check(out_now == first_look * prompt.size() ||
                      (!prompt.empty() && out_now % prompt.size() == 0 &&
                       out_now / prompt.size() >= first_look),
                  "read the end of the input before its prompt was out");
        }
    };
    trickling_input source{
        .text = input,
        .piece = std::size_t{data[8] & 0x3fU} + 1,
        .try_again = {.interrupt = (data[8] & 0x40U) != 0, .not_ready = (data[8] & 0x80U) != 0},
        .ends_in_error = (data[10] & 1U) != 0,
        .on_read = on_read};
    std::vector<char> in_buffer = digits(data[13]);
    parity::reader_input in{.read = (data[10] & 16U) != 0 ? nullptr : read_trickle,
                            .source = &source,
                            .buffer = in_buffer};
    written.source = &source;
    written.in = &in;

    if (lower > upper || in.read == nullptr || out.write == nullptr || in_buffer.size() < 2) {
        const parity::read_result refused = callers_prompt
                                                ? read_bounded_int(in, out, lower, upper, prompt)
                                                : read_bounded_int(in, out, lower, upper);
        check(refused.error() == parity::read_failure{parity::outcome::refused, EINVAL},
              "did not refuse a misuse");
        check(written.written.empty() && source.delivered == 0 && !source.ended,
              "read or wrote on a refused call");
        check(in.consumed == 0 && in.filled == 0 && in.to_hand_back == 0 && !in.ended &&
                  in.error == 0 && out.gathered == 0 && !out.failed && out.error == 0,
              "changed the caller's structs on a refused call");
        check(
            std::all_of(in_buffer.begin(), in_buffer.end(), [](char c) { return c == '7'; }) &&
                std::all_of(out_buffer.begin(), out_buffer.end(), [](char c) { return c == '7'; }),
            "touched a buffer on a refused call");
        return 0;
    }

    std::size_t start_of_call = 0;
    for (int call = 0; call < calls; ++call) {
        expected = model(input, start_of_call, lower, upper);
        const parity::read_result result = callers_prompt
                                               ? read_bounded_int(in, out, lower, upper, prompt)
                                               : read_bounded_int(in, out, lower, upper);
        const parity::read_failure why = result.error();

        const std::string all_prompts =
            parity::tests::repeated(prompt, earlier_prompts + expected.attempts);
        if (out.failed) {
            check(why == parity::read_failure{parity::outcome::write_failed, ENOSPC},
                  "said another outcome than the failed write");
            check(written.written == all_prompts.substr(0, written.capacity),
                  "wrote other than the prompts before a write failed");
            check(written.failed_at.has_value(), "failed without a failed write");
            check(source.delivered - in.to_hand_back ==
                      hand_back_point(expected, input, *written.failed_at),
                  "would hand back other than what the failed write cut short");
            return 0;
        }
        check(in.error == (source.ended && source.ends_in_error ? EIO : 0),
              "said another read error than the input's");
        check(result ||
                  why == (in.error != 0 ? parity::read_failure{parity::outcome::read_error, EIO}
                                        : parity::read_failure{parity::outcome::end_of_input, 0}),
              "said another outcome than the input's end");
        check(in.to_hand_back == (result ? in.filled - in.consumed : 0),
              "would hand back other than the unconsumed input");
        check(!result || (lower <= *result && *result <= upper), "returned a number out of bounds");
        check(result.has_value() == expected.number.has_value() && (!result || why.code == 0),
              "returned a number where the model ends, or the reverse");
        check(!result || *result == *expected.number, "returned another number than the model");
        check(flush(out) || written.written.size() == written.capacity,
              "could not write out the rest");
        check(written.written == all_prompts.substr(0, written.capacity),
              "wrote another number of prompts than the model has attempts");
        const std::string unread =
            std::string(parity::unconsumed(in)) + std::string(input.substr(source.delivered));
        check(unread == input.substr(expected.consumed),
              "consumed another part of the input than the model");
        if (!result || out.failed) {
            return 0;
        }
        // A second call goes on where the first stopped.
        start_of_call = expected.consumed;
        earlier_prompts += expected.attempts;
    }
    return 0;
}
