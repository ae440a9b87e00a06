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
    std::memcpy(buffer, in.text.data() + in.at, n);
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

void run(const run_setup& s) {
    const std::uint8_t in_way = s.in_kind & 3;
    const std::size_t size = 1 + s.sizes % 64;
    std::vector<char> in_own(size);
    std::vector<char> out_own(size);
    std::string text = s.text;
    cookie_input source{.text = text, .piece = size};
    std::FILE* in = nullptr;
    std::string memory = text;  // fmemopen needs room of its own
    int pipe_fds[2] = {-1, -1};
    switch (in_way) {
        case 0:
            in = std::tmpfile();
            check(in != nullptr, "no temporary file");
            check(std::fwrite(text.data(), 1, text.size(), in) == text.size(), "fill");
            std::rewind(in);
            break;
        case 1:
            in = memory.empty() ? nullptr : fmemopen(memory.data(), memory.size(), "r");
            break;
        case 2: {
            cookie_io_functions_t calls{};
            calls.read = read_cookie;
            if (s.read_fault != 0) {
                source.fails_at = s.read_fault & 0x7F;
                source.fault = (s.read_fault & 0x80) != 0 ? EINTR : EIO;
            }
            in = fopencookie(&source, "r", calls);
            break;
        }
        default:
            check(pipe2(pipe_fds, O_CLOEXEC) == 0, "pipe");
            check(fcntl(pipe_fds[1], F_SETPIPE_SZ, 1 << 20) > 0, "pipe size");
            check(write(pipe_fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()),
                  "pipe write");
            close(pipe_fds[1]);
            in = fdopen(pipe_fds[0], "r");
            break;
    }
    if (in == nullptr) {
        return;  // fmemopen of nothing
    }
    if (in_way != 1 || ((s.in_kind >> 2) & 7) < 4) {
        buffer(in, s.in_kind, in_own);
    }
    // What the calls see: the text, less what was read before, plus what
    // was put back.
    std::string seen = text;
    if ((s.before & 1) != 0) {
        const int c = std::getc(in);
        if (c != EOF) {
            check(std::ungetc(c, in) == c, "ungetc");
        } else {
            std::clearerr(in);
        }
    }
    if ((s.before & 4) != 0 && !seen.empty()) {
        std::vector<char> some(1 + (s.before >> 4));
        const std::size_t n = std::fread(some.data(), 1, some.size(), in);
        seen.erase(0, n);
        std::clearerr(in);
    }
    if ((s.before & 8) != 0 && in_way <= 1) {
        check(std::fseek(in, 0, SEEK_CUR) == 0, "seek");
    }
    if ((s.before & 2) != 0 && std::ungetc('7', in) == '7') {
        seen.insert(0, "7");
    }
    // A fault that the reads before the calls met is spent.
    const bool read_fails = in_way == 2 && source.fails_at != 0 && source.fault == EIO &&
                            source.fails_at < text.size() && !source.failed;
    // The bytes before the fault, as far as the calls are concerned.
    const std::size_t fails_at =
        read_fails ? seen.size() - (text.size() - source.fails_at) : seen.size();
    if (read_fails && fails_at > seen.size()) {
        std::fclose(in);
        return;  // the fault lies in what was read before the calls
    }

    cookie_output sink;
    std::FILE* out = nullptr;
    char* stream_data = nullptr;
    std::size_t stream_size = 0;
    switch (s.out_kind & 3) {
        case 0:
            out = std::tmpfile();
            break;
        case 1:
            out = open_memstream(&stream_data, &stream_size);
            break;
        default: {
            if ((s.out_kind & 3) == 3) {
                sink.room = std::size_t{s.room} * 8;
                constexpr int faults[] = {EIO, EINTR, EAGAIN, ENOSPC};
                sink.fault = faults[(s.out_kind >> 5) & 3];
            }
            cookie_io_functions_t calls{};
            calls.write = write_cookie;
            out = fopencookie(&sink, "w", calls);
            break;
        }
    }
    check(out != nullptr, "no output");
    if ((s.out_kind & 3) != 1) {  // a memory stream keeps its own buffer
        buffer(out, s.out_kind, out_own);
    }

    const auto lower = static_cast<std::int32_t>(static_cast<std::int8_t>(s.lower));
    const std::int32_t upper = lower + s.span;
    const char* const prompt = prompt_of(s.prompt);
    const std::string one_prompt = prompt_text(prompt, lower, upper);
    const std::string_view readable(seen.data(), fails_at);
    std::string expected_output;
    std::size_t position = 0;
    bool write_failed = false;
    bool at_the_end = false;              // the FILE met its end, and says so
    std::vector<std::size_t> boundaries;  // where a failed write may hand back to
    for (int i = 0; i < 1 + s.calls % 4; ++i) {
        const parity::model::expectation e =
            parity::model::expect(readable, position, lower, upper, read_fails);
        std::int32_t number = -1;
        const parity_outcome got = call(s.entry, in, out, lower, upper, prompt, &number);
        // A FILE at its end is not read, and gets no prompt.
        if (at_the_end) {
            check(got == PARITY_END_OF_INPUT, "a FILE at its end was read");
            break;
        }
        if (got == PARITY_WRITE_FAILED) {
            write_failed = true;
            boundaries.push_back(e.start);
            for (const parity::model::token& t : e.tokens) {
                boundaries.push_back(t.end);
            }
            break;
        }
        for (std::size_t a = 0; a < e.attempts; ++a) {
            expected_output += one_prompt;
        }
        if (e.number) {
            check(got == PARITY_NUMBER, "a number was due");
            check(number == *e.number, "the wrong number");
            position = e.consumed;
            at_the_end = !read_fails && position == readable.size();
            continue;
        }
        if (e.cut_short_at) {
            check(got == PARITY_READ_ERROR, "a read error was due");
            // Whole or nothing, as much as the bound takes.
            position = *e.cut_short_at;
        } else {
            check(got == PARITY_END_OF_INPUT, "the end was due");
            position = readable.size();
        }
        break;
    }
    // What is left: getc() to the end, past a read fault, which comes once.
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
            break;
        }
    }
    if (write_failed) {
        bool at_a_boundary = false;
        for (const std::size_t b : boundaries) {
            at_a_boundary = at_a_boundary || left == seen.substr(b);
        }
        check(at_a_boundary, "a failed write handed back a part of an attempt");
    } else {
        check(left == seen.substr(position), "the input was not left after the number");
    }
    static_cast<void>(std::fflush(out));
    std::string written;
    switch (s.out_kind & 3) {
        case 0:
            std::rewind(out);
            for (int c = std::getc(out); c != EOF; c = std::getc(out)) {
                written += static_cast<char>(c);
            }
            break;
        case 1:
            written.assign(stream_data, stream_size);
            break;
        default:
            written = sink.written;
            break;
    }
    // After a write of a cookie's failed, glibc writes it bytes that no one
    // gave it (stale bytes of its buffer), as fputs() finds too: the output
    // is held to the prompts only where no write failed.
    if (!write_failed) {
        check(written == expected_output, "the prompts were not written once each, in order");
    }
    std::fclose(out);
    std::free(stream_data);  // NOLINT(cppcoreguidelines-no-malloc)
    std::fclose(in);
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
