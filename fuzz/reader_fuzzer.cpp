// Feeds arbitrary bytes to the reader and checks what it does against a
// slow, obvious model of the same rules (reader_model.hpp). The reader
// returns at the end of its input instead of ending the process, so every
// input runs to its end in-process. An input is a 14-byte header, then the
// input the reader reads:
//
//   bytes 0-3   the lower bound, and 4-7 the upper (in the wrong order the
//               call must be refused)
//   byte 8      the reads: bits 0-5 set how many bytes each delivers (1 to
//               64); bit 6 makes every read fail with EINTR first, bit 7
//               find the input not ready (EAGAIN) first
//   byte 9      unless 0, the output has room for `room_unit` times that
//               many bytes, and then every write fails
//   byte 10     bit 0 ends the input with a read error (EIO) in place of
//               its end; bits 1 and 2 make every write fail with EINTR, or
//               find the output not ready, first; bit 3 gives the reader a
//               prompt of the caller's own; bit 4 leaves the read function
//               null and bit 6 the write function (misuses to refuse); bit
//               5 makes a second call on what the first left
//   byte 11     the length of the caller's prompt (0 to 200: the byte
//               modulo 201)
//   byte 12     the size of the output buffer, and byte 13 that of the
//               input buffer (0 to 255; under 2 bytes a misuse)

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
#include "reader_model.hpp"
#include <parity/reader_core.hpp>

namespace {

using parity::model::expectation;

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
    int so_far = 0;  // of these, since the last call that went through
};

// Whether this call fails first; sets errno if so.
bool fails_first(try_again_failures& f) {
    const int due = (f.interrupt ? 1 : 0) + (f.not_ready ? 1 : 0);
    if (f.so_far < due) {
        errno = f.interrupt && f.so_far == 0 ? EINTR : EAGAIN;
        ++f.so_far;
        return true;
    }
    f.so_far = 0;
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

// Output that has room for `room` bytes, then fails. A write of what the
// reader gathered may take several calls: each after the first carries what
// the one before left, until none is left.
struct limited_output {
    std::string written;
    std::size_t room = std::string::npos;
    try_again_failures try_again;
    std::size_t left = 0;         // of the data the last call was given
    std::size_t write_start = 0;  // where in `written` the current write began
    // Where the write that failed began.
    std::optional<std::size_t> failed_write_start;
};

ssize_t write_limited(void* sink, std::string_view data) noexcept {
    limited_output& out = *static_cast<limited_output*>(sink);
    if (out.left == 0) {
        out.write_start = out.written.size();
    }
    out.left = data.size();
    if (fails_first(out.try_again)) {
        return -1;
    }
    const std::size_t n = std::min(data.size(), out.room - out.written.size());
    if (n == 0) {
        if (!out.failed_write_start) {
            out.failed_write_start = out.write_start;
        }
        errno = ENOSPC;
        return -1;
    }
    out.left -= n;
    out.written.append(data.substr(0, n));
    return static_cast<ssize_t>(n);
}

// Prime, so that the output fills up at every place within a prompt.
constexpr std::size_t room_unit = 13;

// Buffers start full of digits: a byte read where no input was delivered
// shows up as a wrong number.
std::vector<char> digits(std::size_t size) { return std::vector<char>(size, '7'); }

// One fuzzer input, decoded: the call, its input and how its reads and
// writes behave, and the reader's state over them.
struct fuzz_run {
    std::int32_t lower = 0;
    std::int32_t upper = 0;
    std::string_view input;
    bool callers_prompt = false;
    std::string prompt;
    int calls = 1;

    limited_output written;
    trickling_input source;
    std::vector<char> out_buffer;
    std::vector<char> in_buffer;
    parity::reader_input in;
    parity::reader_output out;

    // What the call under way must do, and the prompts that earlier calls wrote.
    expectation expected;
    std::size_t earlier_prompts = 0;

    fuzz_run() = default;
    fuzz_run(const fuzz_run&) = delete;
    fuzz_run& operator=(const fuzz_run&) = delete;

    parity::read_result call() {
        return callers_prompt ? read_bounded_int(in, out, lower, upper, prompt)
                              : read_bounded_int(in, out, lower, upper);
    }
};

// Before each read, the prompts for every attempt that looks at the byte
// about to be delivered are out. The output only grows, and its whole text
// is checked at the end of each call, so its length tells how many are.
void check_prompts_before_the_read(const fuzz_run& run, std::size_t offset) {
    check(!run.out.failed, "read the input after a write failed");
    const std::size_t first_look = run.earlier_prompts + run.expected.attempt_at_first_look[offset];
    const std::size_t out_now = run.written.written.size();
    const std::size_t prompt = run.prompt.size();
    if (offset < run.input.size()) {
        check(out_now == first_look * prompt, "read input before its prompt was out");
    } else {
        // The end of the input is looked at again by later attempts.
        check(out_now == first_look * prompt ||
                  (prompt != 0 && out_now % prompt == 0 && out_now / prompt >= first_look),
              "read the end of the input before its prompt was out");
    }
}

// Sets `run` up from the fuzzer's bytes (the layout is at the top of this
// file); false where there are too few of them.
bool decode(fuzz_run& run, const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t header = 14;
    if (size < header) {
        return false;
    }
    std::memcpy(&run.lower, data, sizeof run.lower);
    std::memcpy(&run.upper, data + 4, sizeof run.upper);
    run.input = std::string_view(reinterpret_cast<const char*>(data + header), size - header);
    run.callers_prompt = (data[10] & 8U) != 0;
    run.prompt = run.callers_prompt ? parity::tests::distinct_bytes(data[11] % 201U)
                                    : parity::tests::prompt_for(run.lower, run.upper);
    run.calls = (data[10] & 32U) != 0 ? 2 : 1;

    if (data[9] != 0) {
        run.written.room = std::size_t{data[9]} * room_unit;
    }
    run.written.try_again = {.interrupt = (data[10] & 2U) != 0, .not_ready = (data[10] & 4U) != 0};
    run.out_buffer = digits(data[12]);
    run.out = {.write = (data[10] & 64U) != 0 ? nullptr : write_limited,
               .sink = &run.written,
               .buffer = run.out_buffer};

    run.source = {
        .text = run.input,
        .piece = std::size_t{data[8] & 0x3fU} + 1,
        .try_again = {.interrupt = (data[8] & 0x40U) != 0, .not_ready = (data[8] & 0x80U) != 0},
        .ends_in_error = (data[10] & 1U) != 0,
        .on_read = [&run](std::size_t offset) { check_prompts_before_the_read(run, offset); }};
    run.in_buffer = digits(data[13]);
    run.in = {.read = (data[10] & 16U) != 0 ? nullptr : read_trickle,
              .source = &run.source,
              .buffer = run.in_buffer};
    return true;
}

bool is_misused(const fuzz_run& run) {
    return run.lower > run.upper || run.in.read == nullptr || run.out.write == nullptr ||
           run.in_buffer.size() < 2;
}

// A misuse is refused before anything is read, written or changed.
void check_refusal(fuzz_run& run) {
    const parity::read_result refused = run.call();
    check(refused.error() == parity::read_failure{parity::outcome::refused, EINVAL},
          "did not refuse a misuse");
    check(run.written.written.empty() && run.source.delivered == 0 && !run.source.ended,
          "read or wrote on a refused call");
    const parity::reader_input& in = run.in;
    const parity::reader_output& out = run.out;
    check(in.consumed == 0 && in.filled == 0 && in.to_hand_back == 0 && !in.ended &&
              in.error == 0 && out.gathered == 0 && !out.failed && out.error == 0,
          "changed the caller's structs on a refused call");
    const auto untouched = [](const std::vector<char>& buffer) {
        return std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == '7'; });
    };
    check(untouched(run.in_buffer) && untouched(run.out_buffer),
          "touched a buffer on a refused call");
}

// The offset of the input that the call's hand-back returns to.
std::size_t handed_back_to(const fuzz_run& run) {
    return run.source.delivered - run.in.to_hand_back;
}

// A call that a failed write ended: the prompts up to the output's room,
// and the hand-back to the first attempt whose prompt the failed write
// carried.
void check_failed_write(const fuzz_run& run, const parity::read_result& result,
                        const std::string& all_prompts) {
    check(result.error() == parity::read_failure{parity::outcome::write_failed, ENOSPC},
          "said another outcome than the failed write");
    check(run.written.written == all_prompts.substr(0, run.written.room),
          "wrote other than the prompts before a write failed");
    check(run.written.failed_write_start.has_value(), "failed without a failed write");
    // The first of this call's prompts that the failed write carried.
    const std::size_t carried =
        run.prompt.empty() ? 0 : *run.written.failed_write_start / run.prompt.size();
    const std::size_t first_carried =
        carried > run.earlier_prompts ? carried - run.earlier_prompts : 0;
    check(first_carried <= run.expected.tokens.size(), "carried a prompt for no attempt");
    check(handed_back_to(run) == parity::model::hand_back_point(run.expected, first_carried),
          "would hand back other than from the first attempt the failed write prompted");
}

// Runs one call and checks it against the model; false where no further
// call is to follow.
bool run_and_check_a_call(fuzz_run& run, std::size_t start_of_call) {
    run.expected = parity::model::expect(run.input, start_of_call, run.lower, run.upper,
                                         run.source.ends_in_error);
    const parity::read_result result = run.call();
    const parity::read_failure why = result.error();
    const std::string all_prompts =
        parity::tests::repeated(run.prompt, run.earlier_prompts + run.expected.attempts);
    if (run.out.failed) {
        check_failed_write(run, result, all_prompts);
        return false;
    }
    const expectation& expected = run.expected;
    const parity::reader_input& in = run.in;
    check(in.error == (run.source.ended && run.source.ends_in_error ? EIO : 0),
          "said another read error than the input's");
    check(result || why == (in.error != 0 ? parity::read_failure{parity::outcome::read_error, EIO}
                                          : parity::read_failure{parity::outcome::end_of_input, 0}),
          "said another outcome than the input's end or error");
    if (expected.cut_short_at) {
        check(handed_back_to(run) == *expected.cut_short_at,
              "would hand back other than what the read error cut short");
    } else {
        check(in.to_hand_back == (result ? in.filled - in.consumed : 0),
              "would hand back other than the unconsumed input");
    }
    check(!result || (run.lower <= *result && *result <= run.upper),
          "returned a number out of bounds");
    check(result.has_value() == expected.number.has_value() && (!result || why.code == 0),
          "returned a number where the model has none, or the reverse");
    check(!result || *result == *expected.number, "returned another number than the model");
    check(flush(run.out) || run.written.written.size() == run.written.room,
          "could not write out the rest");
    check(run.written.written == all_prompts.substr(0, run.written.room),
          "wrote another number of prompts than the model has attempts");
    const std::string unread =
        std::string(parity::unconsumed(in)) + std::string(run.input.substr(run.source.delivered));
    check(unread == run.input.substr(expected.consumed),
          "consumed another part of the input than the model");
    return result && !run.out.failed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_run run;
    if (!decode(run, data, size)) {
        return 0;
    }
    if (is_misused(run)) {
        check_refusal(run);
        return 0;
    }
    std::size_t start_of_call = 0;
    for (int call = 0; call < run.calls && run_and_check_a_call(run, start_of_call); ++call) {
        // A second call goes on where the first stopped.
        start_of_call = run.expected.consumed;
        run.earlier_prompts += run.expected.attempts;
    }
    return 0;
}
