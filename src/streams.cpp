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
#include <functional>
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
    // Whether the buffer's put area and its get area lie in the same
    // storage, as a stringbuf's do: what is put then overwrites what is
    // still to get.
    static bool shares_its_storage(std::streambuf& buffer) {
        const std::less<const char*> before;
        const char* const get_begin = (buffer.*&get_area::eback)();
        const char* const get_end = (buffer.*&get_area::egptr)();
        const char* const put_begin = (buffer.*&get_area::pbase)();
        const char* const put_end = (buffer.*&get_area::epptr)();
        return get_begin != get_end && put_begin != put_end && before(get_begin, put_end) &&
               before(put_begin, get_end);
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

bool write_to_stream(void* sink, std::string_view data) noexcept {
    stream_output& out = *static_cast<stream_output*>(sink);
    // errno is 0 here: the core clears it before each output.
    // A buffer that takes less than all has failed, as ostream::write()
    // takes it: what it dropped may not be written again.
    try {
        return out.buffer->sputn(data.data(), static_cast<std::streamsize>(data.size())) ==
               static_cast<std::streamsize>(data.size());
    } catch (...) {
        out.thrown = std::current_exception();
        errno = EIO;
    }
    return false;
}

bool flush_stream(void* sink) noexcept {
    stream_output& out = *static_cast<stream_output*>(sink);
    try {
        return out.buffer->pubsync() != -1;
    } catch (...) {
        out.thrown = std::current_exception();
        errno = EIO;
    }
    return false;
}

// What the calls on an input stream's buffer share with the call around
// them.
struct stream_call {
    std::streambuf* in;
    const parts::output_side* out;
    // A character looked at with sgetc() and delivered, but not yet taken.
    bool looked_at = false;
    std::size_t take_at_most = first_take;
    bool at_the_end = false;  // the input's end was met
    std::exception_ptr read_thrown{};
};

// A read of the core's after its input's buffer threw.
ssize_t thrown_by_the_input(stream_call& call) {
    call.read_thrown = std::current_exception();
    errno = EIO;
    return -1;
}

ssize_t take_from_get_area(stream_call& call, std::span<char> buffer, std::streamsize at_hand) {
    const auto n = static_cast<std::size_t>(std::min(
        at_hand, static_cast<std::streamsize>(std::min(buffer.size(), call.take_at_most))));
    std::memcpy(buffer.data(), get_area::next(*call.in), n);
    get_area::move(*call.in, static_cast<std::streamsize>(n));
    call.take_at_most = buffer.size();
    return static_cast<ssize_t>(n);
}

// A character looked at before is taken only now, once the flush before
// the read went well: the core asks again only once it has consumed all it
// was given, but a failed flush hands back. The bytes the buffer holds are
// its own to keep: nothing needs keeping here.
ssize_t read_stream(void* pair, std::span<char> buffer, std::uint64_t /*to_keep*/) noexcept {
    stream_call& call = *static_cast<stream_call*>(pair);
    if (call.read_thrown) {
        errno = EIO;
        return -1;
    }
    try {
        if (call.looked_at) {
            call.looked_at = false;
            call.in->sbumpc();
        }
        const traits::int_type c = call.in->sgetc();
        if (traits::eq_int_type(c, traits::eof())) {
            call.at_the_end = true;
            return 0;
        }
        if (const std::streamsize at_hand = get_area::at_hand(*call.in); at_hand > 0) {
            return take_from_get_area(call, buffer, at_hand);
        }
        buffer[0] = traits::to_char_type(c);
        call.looked_at = true;
        return 1;
    } catch (...) {
        return thrown_by_the_input(call);
    }
}

// A look may wait where in_avail() shows nothing at hand. One that throws
// fails the next read.
bool stream_would_wait(void* pair) noexcept {
    stream_call& call = *static_cast<stream_call*>(pair);
    try {
        return call.in->in_avail() <= 0;
    } catch (...) {
        static_cast<void>(thrown_by_the_input(call));
        return false;
    }
}

parts::output_done output_to_stream(void* pair, std::string_view data, bool flush,
                                    std::uint64_t /*held*/, bool /*may_let_go*/) noexcept {
    return parts::put_to(*static_cast<stream_call*>(pair)->out, data, flush);
}

// Hands back to the input's buffer the last `count` bytes delivered, as far
// as it takes them: a character looked at and not taken stays where it is,
// and bytes behind gptr() are handed back by moving it, as sungetc() would move it
// one at a time; past them sungetc() asks the buffer itself. False where
// some were not taken back.
bool hand_back_to_buffer(stream_call& call, std::uint64_t count) {
    if (call.looked_at) {
        if (count == 0) {
            call.in->sbumpc();  // consumed after all
            return true;
        }
        --count;
    }
    const std::uint64_t moved =
        std::min(count, static_cast<std::uint64_t>(get_area::behind(*call.in)));
    get_area::move(*call.in, -static_cast<std::streamsize>(moved));
    for (count -= moved; count > 0; --count) {
        if (traits::eq_int_type(call.in->sungetc(), traits::eof())) {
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
    stream_call call{.in = buffer, .out = &out};
    // Not cleared: the core writes a byte here before it reads it.
    std::array<char, stream_take> taken;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    const parts::stream_calls calls{.pair = &call,
                                    .read = read_stream,
                                    .would_wait = stream_would_wait,
                                    .output = output_to_stream,
                                    .write_before_every_read = true,
                                    .flush_at_the_return = false};
    const parts::core_run run = parts::run_core(calls, taken, lower, upper, prompt);
    bool handed_back = false;
    try {
        handed_back = hand_back_to_buffer(call, run.to_hand_back);
    } catch (...) {
        if (!call.read_thrown) {
            call.read_thrown = std::current_exception();
        }
    }
    return {.result = run.result,
            .at_the_end = call.at_the_end,
            .handed_back = handed_back,
            .thrown = call.read_thrown};
}

// The dialogue on an input that is a FILE. After a number whose last digit
// lies right behind the FILE's read pointer, the stream's buffer takes that
// digit again, as after its own extraction, so that unget() gives it back.
// After any other call it forgets the last character it took (a read of
// nothing does that), so that unget() fails: no byte from before the call
// may come back. Both before the FILE is let go.
input_after on_file_input(std::streambuf* buffer, std::FILE* file, const parts::output_side& out,
                          std::int32_t lower, std::int32_t upper, const std::string_view* prompt) {
    const parts::file_read read = parts::read_from_file(file, out, lower, upper, prompt);
    if (read.last_digit_in_place) {
        parts::unread_last(file);
        buffer->sbumpc();
    } else {
        char none = 0;
        buffer->sgetn(&none, 0);
    }
    parts::release_input(file, read);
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
[[gnu::noinline]] read_result dialogue_on_streams(std::istream& is, std::ostream& os,
                                                  std::int32_t lower, std::int32_t upper,
                                                  const std::string_view* prompt) {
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
[[gnu::always_inline]] inline std::optional<std::int32_t> number_from_get_area(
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
[[gnu::noinline]] read_result call_on_streams(std::istream& is, std::ostream& os,
                                              std::int32_t lower, std::int32_t upper,
                                              const std::string_view* prompt) {
    // One buffer for both whose output would overwrite its input is refused,
    // as the core refuses buffers that overlap: the input would be lost.
    if (lower > upper || (is.rdbuf() != nullptr && is.rdbuf() == os.rdbuf() &&
                          get_area::shares_its_storage(*is.rdbuf()))) {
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
                number_from_get_area(*buffer, lower, upper)) {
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
    // errno is left as it was, as by the FILE overloads: the outcome says
    // the error. Only the dialogue touches it.
    const int errno_before = errno;
    const read_result result = dialogue_on_streams(is, os, lower, upper, prompt);
    errno = errno_before;
    return result;
}

// A number at hand in the get area, where nothing is to flush first and
// both streams are good: all that a call with no prompt then needs. No
// number lies within bounds in the wrong order, and a good stream has a
// buffer (clear() sets badbit where it has none).
[[gnu::always_inline]] inline std::optional<std::int32_t> number_ready(std::istream& is,
                                                                       std::ostream& os,
                                                                       std::int32_t lower,
                                                                       std::int32_t upper) {
    const std::ostream* const tied = is.tie();
    if ((tied != nullptr && tied != &os) || (is.rdstate() | os.rdstate()) != std::ios::goodbit) {
        return std::nullopt;
    }
    return number_from_get_area(*is.rdbuf(), lower, upper);
}

}  // namespace

read_result read_bounded_int(std::istream& in, std::ostream& out, std::int32_t lower,
                             std::int32_t upper) {
    return call_on_streams(in, out, lower, upper, nullptr);
}

read_result read_bounded_int(std::istream& in, std::ostream& out, std::int32_t lower,
                             std::int32_t upper, std::string_view prompt) {
    if (prompt.empty()) {
        if (const std::optional<std::int32_t> number = number_ready(in, out, lower, upper)) {
            return read_result{*number};
        }
    }
    return call_on_streams(in, out, lower, upper, &prompt);
}

}  // namespace parity
