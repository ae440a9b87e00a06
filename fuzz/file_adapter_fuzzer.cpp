// Drives the reader through parity/reader.h, the C++ FILE overload and a
// synced istream, on the FILEs a C library makes, each buffered its own
// way, with state left before the call, faults on either side, and several
// calls in a row; checks each outcome, what was written and what is left in
// the input (read back with getc() to its end) against the model of
// reader_model.hpp. An input is a 12-byte header, then the text the input
// FILE holds:
//
//   byte 0   the input: bits 0-1 a temporary file, memory (fmemopen), a
//            cookie that reads a few bytes at a time, or a pipe; bits 2-4
//            its buffering (as opened, full, line, none, or a buffer of
//            the caller's of 1 to 64 bytes, set by byte 1)
//   byte 1   the size of a caller's buffer, and of a cookie's reads (1 + it
//            modulo 64)
//   byte 2   before the first call: bit 0 takes the first character and puts
//            it back, bit 1 puts back one that was never there ('7'), bit 2
//            reads the first few bytes (1 + bits 4-7) with fread(), bit 3
//            seeks to where the FILE stands
//   byte 3   the output: bits 0-1 a temporary file, a memory stream, a
//            cookie, or a cookie that fails (errno by bits 5-6: EIO, EINTR,
//            EAGAIN, ENOSPC) once it holds byte 4 times 8 bytes; bits 2-4
//            its buffering, as for the input
//   byte 5   a read fault: unless 0, the cookie input fails once that many
//            bytes in (bit 7: with EINTR, which is waited out; else EIO)
//   byte 6   the entry: C, C++ on FILEs, or a synced istream and ostream
//   byte 7   the lower bound (signed), and byte 8 how far above it the
//            upper lies
//   byte 9   the prompt: the built-in one, none, "> ", or 300 bytes
//   byte 10  calls in a row: 1 + it modulo 4
//   byte 11  unused

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef __GLIBCXX__
#include <ext/stdio_sync_filebuf.h>

#include <istream>
#include <ostream>
#endif

#include "prompt_text.hpp"
#include "reader_model.hpp"
#include <parity/reader.h>
#include <parity/streams.hpp>

namespace {

void check(bool holds, const char* what) {
    if (!holds) {
        static_cast<void>(std::fprintf(stderr, "file_adapter_fuzzer: %s\n", what));
        std::abort();
    }
}

constexpr std::size_t header_size = 12;

struct cookie_input {
    std::string text;
    std::size_t at = 0;
    std::size_t piece = 1;
    std::size_t fails_at = 0;  // 0: never
    int fault = EIO;
    bool failed = false;
};

ssize_t read_cookie(void* cookie, char* buffer, std::size_t size) {
    cookie_input& in = *static_cast<cookie_input*>(cookie);
    // A fault at or past the end never comes: the end comes first.
    if (!in.failed && in.fails_at != 0 && in.at >= in.fails_at && in.fails_at < in.text.size()) {
        in.failed = true;
        errno = in.fault;
        return -1;
    }
    std::size_t n = std::min({size, in.piece, in.text.size() - in.at});
    if (!in.failed && in.fails_at != 0) {
        n = std::min(n, in.fails_at - in.at);
    }
    std::copy_n(in.text.data() + in.at, n, buffer);
    in.at += n;
    return static_cast<ssize_t>(n);
}

struct cookie_output {
    std::string written;
    std::size_t room = static_cast<std::size_t>(-1);
    int fault = EIO;
};

ssize_t write_cookie(void* cookie, const char* data, std::size_t size) {
    cookie_output& out = *static_cast<cookie_output*>(cookie);
    if (out.written.size() + size > out.room) {
        errno = out.fault;
        return -1;
    }
    out.written.append(data, size);
    return static_cast<ssize_t>(size);
}

// Buffering as bits 2-4 of a kind byte say, with `own` for a caller's buffer.
void buffer(std::FILE* file, std::uint8_t kind, std::vector<char>& own) {
    switch ((kind >> 2) & 7) {
        case 1:
            static_cast<void>(std::setvbuf(file, nullptr, _IOFBF, 4096));
            break;
        case 2:
            static_cast<void>(std::setvbuf(file, nullptr, _IOLBF, 4096));
            break;
        case 3:
            static_cast<void>(std::setvbuf(file, nullptr, _IONBF, 0));
            break;
        case 4:
        case 5:
            static_cast<void>(
                std::setvbuf(file, own.data(), (kind & 0x20) != 0 ? _IOLBF : _IOFBF, own.size()));
            break;
        default:
            break;
    }
}

struct run_setup {
    std::uint8_t in_kind, sizes, before, out_kind, room, read_fault, entry, lower, span, prompt,
        calls;
    std::string text;
};

const std::string& long_prompt() {
    static const std::string text = parity::tests::distinct_bytes(300);
    return text;
}

const char* prompt_of(std::uint8_t choice) {
    switch (choice % 4) {
        case 0:
            return nullptr;
        case 1:
            return "";
        case 2:
            return "> ";
        default:
            return long_prompt().c_str();
    }
}

parity_outcome call(std::uint8_t entry, std::FILE* in, std::FILE* out, std::int32_t lower,
                    std::int32_t upper, const char* prompt, std::int32_t* number) {
    switch (entry % 3) {
        case 1: {
            const parity::read_result r =
                prompt != nullptr ? parity::read_bounded_int(in, out, lower, upper, prompt)
                                  : parity::read_bounded_int(in, out, lower, upper);
            if (r) {
                *number = *r;
            }
            return static_cast<parity_outcome>(r.error().what);
        }
#ifdef __GLIBCXX__
        case 2: {
            __gnu_cxx::stdio_sync_filebuf<char> in_buffer(in);
            __gnu_cxx::stdio_sync_filebuf<char> out_buffer(out);
            std::istream is(&in_buffer);
            std::ostream os(&out_buffer);
            const parity::read_result r =
                prompt != nullptr ? parity::read_bounded_int(is, os, lower, upper, prompt)
                                  : parity::read_bounded_int(is, os, lower, upper);
            if (r) {
                *number = *r;
            }
            return static_cast<parity_outcome>(r.error().what);
        }
#endif
        default:
            return parity_read_bounded_int(in, out, lower, upper, prompt, number);
    }
}

// The prompt that `prompt` stands for, with the bounds in it.
std::string prompt_text(const char* prompt, std::int32_t lower, std::int32_t upper) {
    return prompt != nullptr ? std::string(prompt) : parity::tests::prompt_for(lower, upper);
}

// The input FILE of a run, and what its calls should see.
struct input_side {
    std::uint8_t way = 0;
    std::vector<char> own;
    std::string memory;  // fmemopen needs room of its own
    cookie_input source;
    std::FILE* file = nullptr;
    // The text, less what was read before the calls, plus what was put back.
    std::string seen;
    bool read_fails = false;  // a read error comes where `fails_at` says
    std::size_t fails_at = 0;
};

// Opens the input as the setup says; false where it cannot be had.
bool open_input(const run_setup& s, input_side& in) {
    in.way = s.in_kind & 3;
    in.own.resize(1 + s.sizes % 64);
    in.source = {.text = s.text, .piece = in.own.size()};
    in.memory = s.text;
    const std::string& text = s.text;
    switch (in.way) {
        case 0:
            in.file = std::tmpfile();
            check(in.file != nullptr, "no temporary file");
            check(std::fwrite(text.data(), 1, text.size(), in.file) == text.size(), "fill");
            std::rewind(in.file);
            break;
        case 1:
            in.file =
                in.memory.empty() ? nullptr : fmemopen(in.memory.data(), in.memory.size(), "r");
            break;
        case 2: {
            cookie_io_functions_t calls{};
            calls.read = read_cookie;
            if (s.read_fault != 0) {
                in.source.fails_at = s.read_fault & 0x7F;
                in.source.fault = (s.read_fault & 0x80) != 0 ? EINTR : EIO;
            }
            in.file = fopencookie(&in.source, "r", calls);
            break;
        }
        default: {
            int fds[2] = {-1, -1};
            check(pipe2(fds, O_CLOEXEC) == 0, "pipe");
            check(fcntl(fds[1], F_SETPIPE_SZ, 1 << 20) > 0, "pipe size");
            check(write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()),
                  "pipe write");
            close(fds[1]);
            in.file = fdopen(fds[0], "r");
            break;
        }
    }
    return in.file != nullptr;  // fmemopen of nothing is refused
}

// What is done to the input before the first call.
void before_the_calls(const run_setup& s, input_side& in) {
    if (in.way != 1 || ((s.in_kind >> 2) & 7) < 4) {
        buffer(in.file, s.in_kind, in.own);
    }
    in.seen = s.text;
    if ((s.before & 1) != 0) {
        const int c = std::getc(in.file);
        if (c != EOF) {
            check(std::ungetc(c, in.file) == c, "ungetc");
        } else {
            std::clearerr(in.file);
        }
    }
    if ((s.before & 4) != 0 && !in.seen.empty()) {
        std::vector<char> some(1 + (s.before >> 4));
        const std::size_t n = std::fread(some.data(), 1, some.size(), in.file);
        in.seen.erase(0, n);
        std::clearerr(in.file);
    }
    if ((s.before & 8) != 0 && in.way <= 1) {
        check(std::fseek(in.file, 0, SEEK_CUR) == 0, "seek");
    }
    if ((s.before & 2) != 0 && std::ungetc('7', in.file) == '7') {
        in.seen.insert(0, "7");
    }
    // A fault that the reads before the calls met is spent.
    in.read_fails = in.way == 2 && in.source.fails_at != 0 && in.source.fault == EIO &&
                    in.source.fails_at < s.text.size() && !in.source.failed;
    in.fails_at =
        in.read_fails ? in.seen.size() - (s.text.size() - in.source.fails_at) : in.seen.size();
}

// The output FILE of a run, and where what it wrote can be read.
struct output_side {
    std::uint8_t way = 0;
    std::vector<char> own;
    cookie_output sink;
    char* stream_data = nullptr;
    std::size_t stream_size = 0;
    std::FILE* file = nullptr;
};

void open_output(const run_setup& s, output_side& out) {
    out.way = s.out_kind & 3;
    out.own.resize(1 + s.sizes % 64);
    switch (out.way) {
        case 0:
            out.file = std::tmpfile();
            break;
        case 1:
            out.file = open_memstream(&out.stream_data, &out.stream_size);
            break;
        default: {
            if (out.way == 3) {
                out.sink.room = std::size_t{s.room} * 8;
                constexpr int faults[] = {EIO, EINTR, EAGAIN, ENOSPC};
                out.sink.fault = faults[(s.out_kind >> 5) & 3];
            }
            cookie_io_functions_t calls{};
            calls.write = write_cookie;
            out.file = fopencookie(&out.sink, "w", calls);
            break;
        }
    }
    check(out.file != nullptr, "no output");
    if (out.way != 1) {  // a memory stream keeps its own buffer
        buffer(out.file, s.out_kind, out.own);
    }
}

// All that the output holds.
std::string written_by(output_side& out) {
    static_cast<void>(std::fflush(out.file));
    std::string written;
    switch (out.way) {
        case 0:
            std::rewind(out.file);
            for (int c = std::getc(out.file); c != EOF; c = std::getc(out.file)) {
                written += static_cast<char>(c);
            }
            return written;
        case 1:
            return {out.stream_data, out.stream_size};
        default:
            return out.sink.written;
    }
}

// What the calls came to, as the model has it.
struct calls_made {
    std::string prompts;  // all that the calls that did not fail wrote
    std::size_t position = 0;
    bool write_failed = false;
    std::vector<std::size_t> boundaries;  // where a failed write may hand back to
};

calls_made make_the_calls(const run_setup& s, input_side& in, std::FILE* out) {
    // The byte as a two's-complement 8-bit number.
    const std::int32_t lower = s.lower < 128 ? s.lower : s.lower - 256;
    const std::int32_t upper = lower + s.span;
    const char* const prompt = prompt_of(s.prompt);
    const std::string one_prompt = prompt_text(prompt, lower, upper);
    const std::string_view readable(in.seen.data(), in.fails_at);
    calls_made made;
    bool at_the_end = false;  // the FILE met its end, and says so
    for (int i = 0; i < 1 + s.calls % 4; ++i) {
        const parity::model::expectation e =
            parity::model::expect(readable, made.position, lower, upper, in.read_fails);
        std::int32_t number = -1;
        const parity_outcome got = call(s.entry, in.file, out, lower, upper, prompt, &number);
        // A FILE at its end is not read, and gets no prompt.
        if (at_the_end) {
            check(got == PARITY_END_OF_INPUT, "a FILE at its end was read");
            break;
        }
        if (got == PARITY_WRITE_FAILED) {
            made.write_failed = true;
            made.boundaries.push_back(e.start);
            for (const parity::model::token& t : e.tokens) {
                made.boundaries.push_back(t.end);
            }
            break;
        }
        for (std::size_t a = 0; a < e.attempts; ++a) {
            made.prompts += one_prompt;
        }
        if (e.number) {
            check(got == PARITY_NUMBER, "a number was due");
            check(number == *e.number, "the wrong number");
            made.position = e.consumed;
            at_the_end = !in.read_fails && made.position == readable.size();
            continue;
        }
        if (e.cut_short_at) {
            check(got == PARITY_READ_ERROR, "a read error was due");
            made.position = *e.cut_short_at;
        } else {
            check(got == PARITY_END_OF_INPUT, "the end was due");
            made.position = readable.size();
        }
        break;
    }
    return made;
}

// What is left: getc() to the end, past a read fault, which comes once.
std::string left_in(std::FILE* in) {
    std::clearerr(in);
    std::string left;
    bool past_the_fault = false;
    for (;;) {
        const int c = std::getc(in);
        if (c != EOF) {
            left += static_cast<char>(c);
        } else if (std::ferror(in) != 0 && !past_the_fault) {
            past_the_fault = true;
            std::clearerr(in);
        } else {
            return left;
        }
    }
}

void run(const run_setup& s) {
    input_side in;
    if (!open_input(s, in)) {
        return;
    }
    before_the_calls(s, in);
    if (in.read_fails && in.fails_at > in.seen.size()) {
        static_cast<void>(std::fclose(in.file));
        return;  // the fault lies in what was read before the calls
    }
    output_side out;
    open_output(s, out);
    const calls_made made = make_the_calls(s, in, out.file);
    const std::string left = left_in(in.file);
    if (made.write_failed) {
        bool at_a_boundary = false;
        for (const std::size_t b : made.boundaries) {
            at_a_boundary = at_a_boundary || left == in.seen.substr(b);
        }
        check(at_a_boundary, "a failed write handed back a part of an attempt");
    } else {
        check(left == in.seen.substr(made.position), "the input was not left after the number");
    }
    // After a write of a cookie's failed, glibc writes it bytes that no one
    // gave it (stale bytes of its buffer), as fputs() finds too: the output
    // is held to the prompts only where no write failed.
    const std::string written = written_by(out);
    if (!made.write_failed) {
        check(written == made.prompts, "the prompts were not written once each, in order");
    }
    static_cast<void>(std::fclose(out.file));
    std::free(out.stream_data);  // NOLINT(cppcoreguidelines-no-malloc)
    static_cast<void>(std::fclose(in.file));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < header_size || size > header_size + 4000) {
        return 0;
    }
    const run_setup s{
        .in_kind = data[0],
        .sizes = data[1],
        .before = data[2],
        .out_kind = data[3],
        .room = data[4],
        .read_fault = data[5],
        .entry = data[6],
        .lower = data[7],
        .span = data[8],
        .prompt = data[9],
        .calls = data[10],
        .text = std::string(reinterpret_cast<const char*>(data) + header_size, size - header_size)};
    run(s);
    return 0;
}
