// Runs the reader on every input of up to N bytes over a few symbols that
// matter to it, each followed by a few endings, and checks each run against
// the model of its rules (reader_model.hpp): through the core, in reads of
// one byte and of the whole input, and through the istream adapter, on a
// std::istringstream (a take from its get area) and on a stream buffer with
// no get area (a character looked at before it is taken). Checked: the
// outcome, the number, every byte written, what is left unconsumed, and on a
// stream what std::getline() then gets. A mismatch prints the input and both
// sides; the first few are shown, and the check fails.
//
// usage: exhaustive_check [N [THREADS]]     (N = 6, THREADS = all processors)

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bare_input.hpp"
#include "prompt_text.hpp"
#include "reader_model.hpp"
#include <parity/reader_core.hpp>
#include <parity/streams.hpp>
#include <parity/testing.hpp>

namespace {

using namespace std::string_view_literals;

constexpr std::string_view symbols = "0179+- \na\t/:\0\r"sv;
constexpr std::array<std::string_view, 4> endings = {""sv, "\n"sv, "7\n"sv, "150\n"sv};
constexpr std::int32_t lower = 0;
constexpr std::int32_t upper = 100;

// What a run came to, in the terms the model speaks.
struct seen {
    std::optional<std::int32_t> number;
    std::string written;
    std::string left;                      // unconsumed, then what was not delivered
    std::optional<std::string> next_line;  // what std::getline() gets after it

    bool operator==(const seen&) const = default;
};

std::string shown(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\0') {
            out += "\\0";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string shown(const seen& s) {
    std::string out = "number " + (s.number ? std::to_string(*s.number) : std::string("none")) +
                      ", " + std::to_string(s.written.size()) + " bytes written, left " +
                      shown(s.left);
    if (s.next_line) {
        out += ", getline " + shown(*s.next_line);
    }
    return out;
}

// What std::getline() gets from `left`: nothing at its end.
std::optional<std::string> line_of(std::string_view left) {
    if (left.empty()) {
        return std::nullopt;
    }
    return std::string(left.substr(0, left.find('\n')));
}

seen expected(std::string_view input, bool on_a_stream) {
    const parity::model::expectation e = parity::model::expect(input, 0, lower, upper, false);
    seen s;
    if (e.number) {
        s.number = static_cast<std::int32_t>(*e.number);
    }
    s.written = parity::tests::prompts(e.attempts, lower, upper);
    s.left = std::string(input.substr(e.consumed));
    if (on_a_stream) {
        s.next_line = line_of(s.left);
    }
    return s;
}

std::optional<std::int32_t> number_of(const parity::read_result& r) {
    return r ? std::optional{*r} : std::nullopt;
}

// The outcome, where no number came, is the end of the input.
bool ended_well(const parity::read_result& r) {
    return r || r.error() == parity::read_failure{parity::outcome::end_of_input, 0};
}

seen through_the_core(std::string_view input, std::size_t read_size, bool& outcome_ok) {
    parity::memory_dialogue io(input, read_size);
    const parity::read_result r = parity::read_bounded_int(io.in, io.out, lower, upper);
    outcome_ok = ended_well(r);
    seen s{.number = number_of(r), .written = io.written(), .left = {}, .next_line = {}};
    s.left =
        std::string(parity::unconsumed(io.in)) + std::string(input.substr(io.source.delivered));
    return s;
}

seen after_the_stream(std::istream& in, const parity::read_result& r, std::string written,
                      std::string left) {
    seen s{.number = number_of(r),
           .written = std::move(written),
           .left = std::move(left),
           .next_line = {}};
    in.clear();
    std::string line;
    if (std::getline(in, line)) {
        s.next_line = line;
    }
    return s;
}

// Each thread's streams, made once and started over for each input.
struct streams {
    std::istringstream text_in;
    std::ostringstream text_out;
    parity::tests::bare_input bare{""};
    std::istream bare_in{&bare};
    std::ostringstream bare_out;
};

seen through_a_string_stream(streams& s, const std::string& input, bool& outcome_ok) {
    s.text_in.clear();
    s.text_in.str(input);
    s.text_out.str("");
    const parity::read_result r = parity::read_bounded_int(s.text_in, s.text_out, lower, upper);
    outcome_ok = ended_well(r) && (r || (s.text_in.eof() && s.text_in.fail()));
    const std::streampos at = s.text_in.tellg();
    s.text_in.clear();
    const std::string left =
        at < 0 ? std::string() : input.substr(static_cast<std::size_t>(s.text_in.tellg()));
    return after_the_stream(s.text_in, r, s.text_out.str(), left);
}

seen through_a_bare_buffer(streams& s, const std::string& input, bool& outcome_ok) {
    s.bare.restart(input);
    s.bare_in.clear();
    s.bare_out.str("");
    const parity::read_result r = parity::read_bounded_int(s.bare_in, s.bare_out, lower, upper);
    outcome_ok = ended_well(r) && (r || (s.bare_in.eof() && s.bare_in.fail()));
    return after_the_stream(s.bare_in, r, s.bare_out.str(), s.bare.rest());
}

std::mutex report_lock;
std::atomic<int> mismatches{0};
constexpr int shown_mismatches = 5;

void report(const std::string& input, const char* how, const seen& want, const seen& got,
            bool outcome_ok) {
    if (mismatches++ >= shown_mismatches) {
        return;
    }
    const std::lock_guard<std::mutex> hold(report_lock);
    std::cerr << "mismatch on " << shown(input) << ", " << how << ":\n  model:  " << shown(want)
              << "\n  reader: " << shown(got) << (outcome_ok ? "" : ", outcome or state wrong")
              << '\n';
}

void check_one(streams& s, const std::string& input) {
    const seen on_the_core = expected(input, false);
    const seen on_a_stream = expected(input, true);
    bool ok = true;
    for (const std::size_t read_size : {std::size_t{1}, input.size() + 1}) {
        const seen got = through_the_core(input, read_size, ok);
        if (!ok || got != on_the_core) {
            report(input, read_size == 1 ? "the core, a byte a read" : "the core, one read",
                   on_the_core, got, ok);
        }
    }
    if (const seen got = through_a_string_stream(s, input, ok); !ok || got != on_a_stream) {
        report(input, "std::istringstream", on_a_stream, got, ok);
    }
    if (const seen got = through_a_bare_buffer(s, input, ok); !ok || got != on_a_stream) {
        report(input, "a buffer with no get area", on_a_stream, got, ok);
    }
}

// Every input of `length` symbols whose index lies in [from, to), each with
// every ending.
void check_range(std::size_t length, std::uint64_t from, std::uint64_t to) {
    streams s;
    std::string input;
    for (std::uint64_t index = from; index < to && mismatches < shown_mismatches; ++index) {
        std::string body(length, ' ');
        std::uint64_t rest = index;
        for (std::size_t at = 0; at < length; ++at, rest /= symbols.size()) {
            body[at] = symbols[rest % symbols.size()];
        }
        for (const std::string_view ending : endings) {
            input = body;
            input += ending;
            check_one(s, input);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t most = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 6;
    unsigned threads = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10))
                                : std::thread::hardware_concurrency();
    threads = threads == 0 ? 1 : threads;
    std::uint64_t inputs = 0;
    for (std::size_t length = 0; length <= most; ++length) {
        std::uint64_t count = 1;
        for (std::size_t i = 0; i < length; ++i) {
            count *= symbols.size();
        }
        std::vector<std::thread> running;
        for (unsigned t = 0; t < threads; ++t) {
            running.emplace_back(check_range, length, count * t / threads,
                                 count * (t + 1) / threads);
        }
        for (std::thread& thread : running) {
            thread.join();
        }
        inputs += count;
    }
    const std::uint64_t runs = inputs * endings.size() * 4;
    if (mismatches > 0) {
        std::printf("exhaustive: %d mismatches in inputs of up to %zu bytes\n", mismatches.load(),
                    most);
        return 1;
    }
    std::printf("exhaustive: ok, %llu inputs of up to %zu symbols, %llu runs\n",
                static_cast<unsigned long long>(inputs), most,
                static_cast<unsigned long long>(runs));
    return 0;
}
