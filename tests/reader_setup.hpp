#pragma once

// The reader's core over a scripted input and a recorded output, for tests
// that drive it in-process. testing.hpp's text_source and string_sink, which
// its own test holds, do not fit here: these script each read (an error,
// EINTR, a read that claims too much) and record each write.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <parity/reader_core.hpp>

namespace parity {

// How GoogleTest shows an outcome.
inline void PrintTo(const read_result& r, std::ostream* os) {
    static constexpr std::array names{"number", "end_of_input", "read_error", "write_failed",
                                      "refused"};
    if (r) {
        *os << *r;
    } else {
        *os << names.at(static_cast<std::size_t>(r.error().what)) << " (" << r.error().code << ")";
    }
}

}  // namespace parity

namespace parity::tests {

// What a call that returned no number came to.
inline read_result failure(outcome what, int code) { return read_result{read_failure{what, code}}; }

// The number a call returned, if it returned one, for a table's column.
inline std::optional<std::int32_t> number_of(const read_result& r) {
    return r ? std::optional{*r} : std::nullopt;
}

// One read of the input: it delivers `bytes`, as many as the reader's buffer
// takes, the rest at the next read. With no bytes it returns the end of the
// input, or fails with `error` if one is set (EINTR or EAGAIN: the input is
// not at its end), or with `claims_too_much` says it delivered one byte more
// than it was offered, or with `fails_silently` fails and sets no errno.
// After the last step every read returns the end.
struct read_step {
    std::string bytes;
    int error = 0;
    bool claims_too_much = false;
    bool fails_silently = false;
};

struct scripted_input {
    std::vector<read_step> steps;
    std::size_t step = 0;
    std::size_t offset = 0;  // into steps[step].bytes
    std::string delivered{};
    int reads = 0;
    std::vector<std::span<char>> offered{};  // to each read
    std::function<void()> before_each_read{};

    // What has not been delivered yet.
    std::string undelivered() const {
        std::string rest;
        for (std::size_t i = step; i < steps.size(); ++i) {
            rest += steps[i].bytes.substr(i == step ? offset : 0);
        }
        return rest;
    }
};

inline ssize_t read_script(void* source, std::span<char> buffer) noexcept {
    scripted_input& in = *static_cast<scripted_input*>(source);
    ++in.reads;
    in.offered.push_back(buffer);
    if (in.before_each_read) {
        in.before_each_read();
    }
    if (in.step == in.steps.size()) {
        return 0;
    }
    const read_step& now = in.steps[in.step];
    if (now.claims_too_much || now.fails_silently) {
        ++in.step;
        return now.fails_silently ? -1 : static_cast<ssize_t>(buffer.size() + 1);
    }
    if (now.bytes.empty()) {
        ++in.step;
        errno = now.error;
        return now.error != 0 ? -1 : 0;
    }
    const std::size_t n = std::min(buffer.size(), now.bytes.size() - in.offset);
    std::copy_n(now.bytes.begin() + static_cast<std::ptrdiff_t>(in.offset), n, buffer.begin());
    in.delivered.append(now.bytes, in.offset, n);
    in.offset += n;
    if (in.offset == now.bytes.size()) {
        ++in.step;
        in.offset = 0;
    }
    return static_cast<ssize_t>(n);
}

// Output that keeps what is written to it, and can be made to write little
// at a time, to be interrupted, or to fail once it holds `room` bytes.
struct recorded_output {
    std::string written;
    int writes = 0;
    std::vector<std::size_t> per_write;  // what each write wrote, where it wrote any
    std::size_t room = std::string::npos;
    int error = ENOSPC;           // how it fails when full; 0: it writes nothing instead
    bool fails_silently = false;  // when full it returns -1 and sets no errno
    std::size_t most_per_write = std::string::npos;
    int interruptions = 0;  // writes that fail with EINTR before any succeeds
    int not_ready = 0;      // writes that then fail with EAGAIN
    bool failed = false;    // a write failed, or made no progress
};

inline ssize_t write_record(void* sink, std::string_view data) noexcept {
    recorded_output& out = *static_cast<recorded_output*>(sink);
    ++out.writes;
    for (auto [count, error] : {std::pair{&out.interruptions, EINTR}, {&out.not_ready, EAGAIN}}) {
        if (*count > 0) {
            --*count;
            errno = error;
            return -1;
        }
    }
    const std::size_t n =
        std::min({data.size(), out.most_per_write, out.room - out.written.size()});
    if (n == 0) {
        out.failed = true;
        if (out.fails_silently) {
            return -1;
        }
        errno = out.error;
        return out.error != 0 ? -1 : 0;
    }
    out.written.append(data.substr(0, n));
    out.per_write.push_back(n);
    return static_cast<ssize_t>(n);
}

// The reader with both ends and their buffers, as read_valid_int() sets
// them up, over a scripted input and a recorded output. The buffers start
// full of digits, so that a byte read where no input was delivered shows up
// as a wrong number.
struct reader_setup {
    scripted_input input;
    recorded_output output;
    std::vector<char> in_buffer;
    std::vector<char> out_buffer;
    reader_input in;
    reader_output out;

    explicit reader_setup(std::vector<read_step> steps, std::size_t in_size = 4096,
                          std::size_t out_size = 4096)
        : input{.steps = std::move(steps)},
          in_buffer(in_size, '7'),
          out_buffer(out_size, '7'),
          in{.read = read_script, .source = &input, .buffer = in_buffer},
          out{.write = write_record, .sink = &output, .buffer = out_buffer} {}
    reader_setup(const reader_setup&) = delete;
    reader_setup& operator=(const reader_setup&) = delete;

    read_result run(std::int32_t lower, std::int32_t upper) {
        return read_bounded_int(in, out, lower, upper);
    }

    // Input that an earlier read delivered, in the buffer as the caller hands
    // it in, with `consumed` of it already consumed; the byte after it stays
    // what the buffer held.
    void hand_in(const std::string& text, std::size_t consumed) {
        std::copy(text.begin(), text.end(), in_buffer.begin());
        input.delivered = text;
        in.consumed = consumed;
        in.filled = text.size();
    }

    // Written, and gathered to be written.
    std::string output_text() const {
        return output.written + std::string(out.buffer.data(), out.gathered);
    }

    // What a next call on the same input would read: the unconsumed bytes,
    // then those not delivered yet.
    std::string next_call_gets() const { return std::string(unconsumed(in)) + input.undelivered(); }

    // What the next reader of the input gets after the hand-back: what it
    // gives back, then those not delivered yet.
    std::string next_reader_gets() const {
        const auto given_back = static_cast<std::size_t>(in.to_hand_back);
        return input.delivered.substr(input.delivered.size() - given_back) + input.undelivered();
    }
};

}  // namespace parity::tests
