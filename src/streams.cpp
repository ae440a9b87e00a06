// The dialogue on std::istream and std::ostream, over the core. A stream
// whose buffer is the C library's own stream, as std::cin's and std::cout's
// are while synced with stdio under libstdc++, is read or written as that
// FILE; input and output choose each on its own. From any other buffer a
// read function takes no byte that it cannot hand back: the bytes already
// in its get area (which stay there, behind gptr(), until the area is
// refilled), or else one character looked at and taken only once the core
// has consumed it. At the return, what the core hands back is handed back to
// the stream, as far as the stream takes it. Every prompt is out before a read
// that may wait. This file alone is built with exceptions: a stream's
// buffer may throw.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>
#include <typeinfo>

#ifdef __GLIBCXX__
#include <ext/stdio_sync_filebuf.h>
#endif

#include "reader_parts.hpp"
#include <parity/reader_core.hpp>
#include <parity/streams.hpp>

namespace parity {
namespace {

using traits = std::char_traits<char>;

// The core's input buffer, and its sentinel. A call's first take from a get
// area moves at most first_take bytes: enough for a number and its line
// end, where a call reads one, and little to hand back.
constexpr std::size_t stream_take = 4096;
constexpr std::size_t first_take = 64;

// The get area of any stream buffer, which its own members reach: what is
// between gptr() and egptr() is in memory, and taking it cannot wait; what
// lies between eback() and gptr() is handed back by moving gptr().
struct get_area : std::streambuf {
    static const char* next(std::streambuf& buffer) { return (buffer.*&get_area::gptr)(); }
    static std::streamsize at_hand(std::streambuf& buffer) {
        return (buffer.*&get_area::egptr)() - next(buffer);
    }
    static std::streamsize behind(std::streambuf& buffer) {
        return next(buffer) - (buffer.*&get_area::eback)();
    }
    static void move(std::streambuf& buffer, std::streamsize n) {
        (buffer.*&get_area::gbump)(static_cast<int>(n));
    }
};

// The FILE under a buffer of libstdc++'s that is synced with C stdio; else
// null. Of that type exactly: one derived from it may read its own way.
std::FILE* synced_file([[maybe_unused]] std::streambuf* buffer) {
#ifdef __GLIBCXX__
    using synced = __gnu_cxx::stdio_sync_filebuf<char>;
    if (typeid(*buffer) == typeid(synced)) {
        return static_cast<synced*>(buffer)->file();
    }
#endif
    return nullptr;
}

// An output stream's buffer as an output side of the adapters.
struct stream_output {
    std::streambuf* buffer;
    std::exception_ptr thrown{};
};

ssize_t write_to_stream(void* sink, std::string_view data, int& error) noexcept {
    stream_output& out = *static_cast<stream_output*>(sink);
    // errno is 0 here: the core clears it before each write, and before the
    // read that flushes.
    try {
        const std::streamsize n =
            out.buffer->sputn(data.data(), static_cast<std::streamsize>(data.size()));
        if (n > 0) {
            return static_cast<ssize_t>(n);
        }
        error = errno != 0 ? errno : EIO;
    } catch (...) {
        out.thrown = std::current_exception();
        error = EIO;
    }
    return -1;
}

bool flush_stream(void* sink, int& error) noexcept {
    stream_output& out = *static_cast<stream_output*>(sink);
    try {
        if (out.buffer->pubsync() != -1) {
            return true;
        }
        error = errno != 0 ? errno : EIO;
    } catch (...) {
        out.thrown = std::current_exception();
        error = EIO;
    }
    return false;
}

// What the callbacks on an input stream's buffer share with the call
// around them.
struct stream_pair {
    std::streambuf* in;
    const parts::output_side* out;
    const reader_input* core_in = nullptr;
    // A character looked at with sgetc() and delivered, but not yet taken.
    bool looked_at = false;
    std::size_t take_at_most = first_take;
    bool unflushed = true;  // written to since the last flush, or the caller's
    bool wrote = false;     // by the dialogue, since the last flush
    // What the core would hand back were the first write since the last
    // flush to fail, counted to the end of all delivered since: the prompts
    // in the stream's buffer get out only at the next flush, and where that
    // fails, the attempts they asked for are handed back too.
    std::uint64_t back_if_unflushed = 0;
    bool at_the_end = false;  // the input's end was met
    int write_error = 0;      // the errno of a failed write or flush
    std::exception_ptr read_thrown{};
};

// What the core is told of a failed write or flush: the errno is said in
// the outcome, and one that would have the core try again must not reach it.
ssize_t write_failed() {
    errno = EIO;
    return -1;
}

// Flushes the output before a read that may wait, so that the prompt is
// seen first; false where that failed.
bool flush_before_a_wait(stream_pair& streams) {
    if (!streams.unflushed) {
        return true;
    }
    if (!streams.out->flush(streams.out->sink, streams.write_error)) {
        return false;
    }
    streams.unflushed = false;
    streams.wrote = false;
    return true;
}

ssize_t take_at_hand(stream_pair& streams, std::span<char> buffer, std::streamsize at_hand) {
    const auto n = static_cast<std::size_t>(std::min(
        at_hand, static_cast<std::streamsize>(std::min(buffer.size(), streams.take_at_most))));
    std::memcpy(buffer.data(), get_area::next(*streams.in), n);
    get_area::move(*streams.in, static_cast<std::streamsize>(n));
    streams.take_at_most = buffer.size();
    streams.back_if_unflushed += n;
    return static_cast<ssize_t>(n);
}

ssize_t read_stream(void* source, std::span<char> buffer) noexcept {
    stream_pair& streams = *static_cast<stream_pair*>(source);
    try {
        // A look may wait where in_avail() shows nothing at hand. A character
        // looked at before is taken only once the flush went well: the core
        // asks again only once it has consumed all it was given, but a
        // failed flush hands back.
        if (streams.in->in_avail() <= 0 && !flush_before_a_wait(streams)) {
            return write_failed();
        }
        if (streams.looked_at) {
            streams.looked_at = false;
            streams.in->sbumpc();
        }
        const traits::int_type c = streams.in->sgetc();
        if (traits::eq_int_type(c, traits::eof())) {
            streams.at_the_end = true;
            return 0;
        }
        if (const std::streamsize at_hand = get_area::at_hand(*streams.in); at_hand > 0) {
            return take_at_hand(streams, buffer, at_hand);
        }
        buffer[0] = traits::to_char_type(c);
        streams.looked_at = true;
        ++streams.back_if_unflushed;
        return 1;
    } catch (...) {
        streams.read_thrown = std::current_exception();
        errno = EIO;
        return -1;
    }
}

ssize_t write_stream(void* sink, std::string_view data) noexcept {
    stream_pair& streams = *static_cast<stream_pair*>(sink);
    if (!streams.wrote) {
        streams.wrote = true;
        streams.back_if_unflushed = streams.core_in->to_hand_back;
    }
    const ssize_t n = streams.out->write(streams.out->sink, data, streams.write_error);
    if (n < 0) {
        return write_failed();
    }
    streams.unflushed = true;
    return n;
}

// Hands back to the input's buffer the last `count` bytes delivered, as far
// as it takes them: a character looked at and not taken stays where it is,
// and bytes behind gptr() are handed back by moving it, as sungetc() would move it
// one at a time; past them sungetc() asks the buffer itself. False where
// some were not taken back.
bool hand_back(stream_pair& streams, std::uint64_t count) {
    if (streams.looked_at) {
        if (count == 0) {
            streams.in->sbumpc();  // consumed after all
            return true;
        }
        --count;
    }
    const std::uint64_t moved =
        std::min(count, static_cast<std::uint64_t>(get_area::behind(*streams.in)));
    get_area::move(*streams.in, -static_cast<std::streamsize>(moved));
    for (count -= moved; count > 0; --count) {
        if (traits::eq_int_type(streams.in->sungetc(), traits::eof())) {
            return false;
        }
    }
    return true;
}

// A stream's buffer threw: the stream gets badbit, and the exception is
// thrown again where the stream's exceptions() ask for badbit, as an
// extraction does. Setting the state itself must not throw first; putting
// the mask back throws std::ios_base::failure exactly where it asks.
void after_a_throw(std::ios& stream, const std::exception_ptr& thrown) {
    const std::ios::iostate asked = stream.exceptions();
    stream.exceptions(std::ios::goodbit);
    stream.setstate(std::ios::badbit);
    try {
        stream.exceptions(asked);
    } catch (const std::ios::failure&) {
        std::rethrow_exception(thrown);
    }
}

// What a call came to on the input's side.
struct input_after {
    read_result result;
    bool at_the_end;            // the input's end was met
    bool handed_back;           // the stream took back all that the dialogue handed back
    std::exception_ptr thrown;  // by the input's buffer
};

// The dialogue on an input stream's buffer, which is no FILE.
input_after on_stream_input(std::streambuf* buffer, const parts::output_side& out,
                            std::int32_t lower, std::int32_t upper,
                            const std::string_view* prompt) {
    stream_pair streams{.in = buffer, .out = &out};
    // Not cleared: the core writes a byte here before it reads it.
    std::array<char, stream_take> taken;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    reader_input in;
    streams.core_in = &in;
    read_result result =
        parts::run_core(&streams, read_stream, write_stream, taken, in, lower, upper, prompt);
    std::uint64_t back = in.to_hand_back;
    // A failed write or flush is the output's failure (where a read threw
    // first, the caller says so instead); the prompts it lost asked for
    // attempts that are handed back too.
    if (streams.write_error != 0) {
        result = read_result{read_failure{outcome::write_failed, streams.write_error}};
        if (streams.wrote) {
            back = std::max(back, streams.back_if_unflushed);
        }
    }
    bool handed_back = false;
    try {
        handed_back = hand_back(streams, back);
    } catch (...) {
        if (!streams.read_thrown) {
            streams.read_thrown = std::current_exception();
        }
    }
    return {.result = result,
            .at_the_end = streams.at_the_end,
            .handed_back = handed_back,
            .thrown = streams.read_thrown};
}

// The last digit of a number as it was read: its value's last, since no
// digit follows it.
int last_digit_of(std::int32_t number) {
    const std::int32_t last = number % 10;
    return '0' + (last < 0 ? -last : last);
}

// The dialogue on an input that is a FILE. After a number its buffer then
// remembers the number's last digit, as after its own extraction, so that
// unget() gives that digit back: the buffer takes it again. ungetc() clears
// the FILE's end-of-file indicator, which is set again where the C library
// shows it; elsewhere a digit that ended the input is not remembered.
input_after on_file_input(std::streambuf* buffer, std::FILE* file, const parts::output_side& out,
                          std::int32_t lower, std::int32_t upper, const std::string_view* prompt) {
    // Locked for all of it, as the FILE is for the dialogue: no other
    // thread's read comes between.
    flockfile(file);
    const parts::file_read read = parts::read_from_file(file, out, lower, upper, prompt);
    if (read.last_digit_in_place) {
        parts::unread_last(file);
        buffer->sbumpc();
    } else if (read.result) {
        const bool at_its_end = std::feof(file) != 0;
        if (!at_its_end || parts::end_of_file_can_be_set) {
            static_cast<void>(std::ungetc(last_digit_of(*read.result), file));
            buffer->sbumpc();
            if (at_its_end) {
                parts::set_end_of_file(file);
            }
        }
    }
    funlockfile(file);
    return {
        .result = read.result, .at_the_end = read.at_the_end, .handed_back = true, .thrown = {}};
}

// Sets `state` on `stream`, as its own extraction or insertion would; an
// exception its exceptions() ask for passes on.
void set_state(std::ios& stream, std::ios::iostate state) {
    if (state != std::ios::goodbit) {
        stream.setstate(state);
    }
}

// The dialogue on streams found good, and the states it leaves them in.
// Not inlined: a call whose number is at hand needs none of its stack.
[[gnu::noinline]] read_result converse_on(std::istream& is, std::ostream& os, std::int32_t lower,
                                          std::int32_t upper, const std::string_view* prompt) {
    std::streambuf* const buffer = is.rdbuf();
    stream_output stream_out{.buffer = os.rdbuf()};
    std::FILE* const file_out = synced_file(os.rdbuf());
    const parts::output_side out =
        file_out != nullptr
            ? parts::file_output(file_out)
            : parts::output_side{write_to_stream, flush_stream, &stream_out, nullptr};
    std::FILE* const file_in = synced_file(buffer);
    // An output FILE is judged as the FILE entries judge it; with a FILE for
    // input, they do it themselves.
    if (file_out != nullptr && file_in == nullptr) {
        if (const read_failure unusable = parts::unusable_output(file_out);
            unusable.what != outcome::number) {
            if (unusable.what == outcome::write_failed) {
                set_state(os, std::ios::badbit);
            }
            return read_result{unusable};
        }
    }
    const input_after after = file_in != nullptr
                                  ? on_file_input(buffer, file_in, out, lower, upper, prompt)
                                  : on_stream_input(buffer, out, lower, upper, prompt);
    const outcome what = after.result.error().what;
    if (stream_out.thrown) {
        after_a_throw(os, stream_out.thrown);
    } else if (what == outcome::write_failed) {
        set_state(os, std::ios::badbit);
    }
    if (after.thrown) {
        after_a_throw(is, after.thrown);
        return read_result{read_failure{outcome::read_error, EIO}};
    }
    std::ios::iostate state = after.handed_back ? std::ios::goodbit : std::ios::badbit;
    if (what == outcome::read_error) {
        state |= std::ios::badbit;
    }
    // eofbit where the input ended; not after a number where exceptions()
    // ask for eofbit, whose throw would lose the number: the next call meets
    // the end again and throws then.
    if (after.at_the_end &&
        !(what == outcome::number && (is.exceptions() & std::ios::eofbit) != 0)) {
        state |= std::ios::eofbit;
    }
    if (what == outcome::end_of_input) {
        state |= std::ios::failbit;
    }
    set_state(is, state);
    return after.result;
}

// Takes the number at hand in the get area of `buffer`, as the dialogue
// with no prompt would take it.
[[gnu::always_inline]] inline std::optional<std::int32_t> take_from_the_get_area(
    std::streambuf& buffer, std::int32_t lower, std::int32_t upper) {
    const std::optional<parts::number_taken> at_hand = parts::number_at_hand(
        {get_area::next(buffer), static_cast<std::size_t>(get_area::at_hand(buffer))}, lower,
        upper);
    if (!at_hand) {
        return std::nullopt;
    }
    get_area::move(buffer, static_cast<std::streamsize>(at_hand->taken));
    return at_hand->number;
}

// The call in full. Not inlined: a call whose number is at hand needs none
// of its stack.
[[gnu::noinline]] read_result on_streams(std::istream& is, std::ostream& os, std::int32_t lower,
                                         std::int32_t upper, const std::string_view* prompt) {
    if (lower > upper) {
        return parts::refusal;
    }
    // As an extraction would: what is tied to the input goes out first.
    if (std::ostream* tied = is.tie(); tied != nullptr && tied != &os) {
        tied->flush();
    }
    std::streambuf* const buffer = is.rdbuf();
    if (!is.good() || buffer == nullptr) {
        set_state(is, std::ios::failbit);
        const bool bad = is.bad() || buffer == nullptr;
        return read_result{
            read_failure{bad ? outcome::read_error : outcome::end_of_input, bad ? EIO : 0}};
    }
    if (!os.good() || os.rdbuf() == nullptr) {
        set_state(os, std::ios::badbit);
        return read_result{read_failure{outcome::write_failed, EIO}};
    }
    // Many calls in a row, each with no prompt: the number at hand is taken
    // without the dialogue's set-up, from the get area, or from the FILE's
    // buffer, whose last digit the stream's buffer then takes again, to
    // remember it for unget().
    if (prompt != nullptr && prompt->empty()) {
        if (const std::optional<std::int32_t> number =
                take_from_the_get_area(*buffer, lower, upper)) {
            return read_result{*number};
        }
        if (std::FILE* const file = synced_file(buffer); file != nullptr) {
            if (const std::optional<parts::number_taken> at_hand =
                    parts::number_in_file(file, synced_file(os.rdbuf()), lower, upper)) {
                parts::unread_last(file);
                buffer->sbumpc();
                return read_result{at_hand->number};
            }
        }
    }
    return converse_on(is, os, lower, upper, prompt);
}

// A number at hand in the get area, where nothing is to flush first and
// both streams are good: all that a call with no prompt then needs. No
// number lies within bounds in the wrong order, and a good stream has a
// buffer (clear() sets badbit where it has none).
[[gnu::always_inline]] inline std::optional<std::int32_t> number_at_hand(std::istream& is,
                                                                         std::ostream& os,
                                                                         std::int32_t lower,
                                                                         std::int32_t upper) {
    const std::ostream* const tied = is.tie();
    if ((tied != nullptr && tied != &os) || (is.rdstate() | os.rdstate()) != std::ios::goodbit) {
        return std::nullopt;
    }
    return take_from_the_get_area(*is.rdbuf(), lower, upper);
}

}  // namespace

read_result read_bounded_int(std::istream& in, std::ostream& out, std::int32_t lower,
                             std::int32_t upper) {
    return on_streams(in, out, lower, upper, nullptr);
}

read_result read_bounded_int(std::istream& in, std::ostream& out, std::int32_t lower,
                             std::int32_t upper, std::string_view prompt) {
    if (prompt.empty()) {
        if (const std::optional<std::int32_t> number = number_at_hand(in, out, lower, upper)) {
            return read_result{*number};
        }
    }
    return on_streams(in, out, lower, upper, &prompt);
}

}  // namespace parity
