// The dialogue on std::istream and std::ostream, over the core. A read
// function takes from the stream no byte that it cannot give back: the bytes
// already in its buffer's get area (which stay there, behind gptr(), until
// the area is refilled), or else one character looked at and taken only once
// the core has consumed it. At the return, what the core hands back goes
// back to the stream, as far as the stream takes it. Every prompt is out
// before a read that may wait. This file alone is built with exceptions: a
// stream's buffer may throw.

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>

#include "reader_parts.hpp"
#include <parity/reader_core.hpp>
#include <parity/streams.hpp>

namespace parity {
namespace {

using traits = std::char_traits<char>;

// The core's input buffer: as much of a get area as one take moves, and its
// sentinel.
constexpr std::size_t stream_take = 4096;

// The get area of any stream buffer, which its own members reach: what is
// between gptr() and egptr() is in memory, and taking it cannot wait; what
// lies between eback() and gptr() goes back by moving gptr().
struct get_area : std::streambuf {
    static std::streamsize at_hand(std::streambuf& buffer) {
        return (buffer.*&get_area::egptr)() - (buffer.*&get_area::gptr)();
    }
    static std::streamsize behind(std::streambuf& buffer) {
        return (buffer.*&get_area::gptr)() - (buffer.*&get_area::eback)();
    }
    static void step_back(std::streambuf& buffer, std::streamsize n) {
        (buffer.*&get_area::gbump)(static_cast<int>(-n));
    }
};

// What the callbacks on C++ streams share with the call around them.
struct stream_pair {
    std::streambuf* in;
    std::streambuf* out;
    // A character looked at with sgetc() and delivered, but not yet taken.
    bool looked_at = false;
    // Bytes delivered from the get area that the input's buffer holds now.
    std::streamsize in_this_area = 0;
    bool unflushed = true;  // written to since the last flush, or the caller's
    bool ended = false;     // the input's end was met
    bool flush_failed = false;
    int flush_error = 0;
    std::exception_ptr read_thrown{};   // by the input's buffer
    std::exception_ptr write_thrown{};  // by the output's
};

// Flushes the output before a read that may wait, so that the prompt is
// seen first; false where that failed.
bool flush_before_a_wait(stream_pair& streams) {
    if (!streams.unflushed) {
        return true;
    }
    try {
        if (streams.out->pubsync() == -1) {
            streams.flush_error = errno != 0 ? errno : EIO;
            streams.flush_failed = true;
            return false;
        }
    } catch (...) {
        streams.write_thrown = std::current_exception();
        streams.flush_error = EIO;
        streams.flush_failed = true;
        return false;
    }
    streams.unflushed = false;
    return true;
}

ssize_t take_at_hand(stream_pair& streams, std::span<char> buffer, std::streamsize at_hand) {
    const auto n = std::min(at_hand, static_cast<std::streamsize>(buffer.size()));
    const std::streamsize taken = streams.in->sgetn(buffer.data(), n);
    streams.in_this_area += taken;
    return static_cast<ssize_t>(taken);
}

ssize_t read_stream(void* source, std::span<char> buffer) noexcept {
    stream_pair& streams = *static_cast<stream_pair*>(source);
    try {
        if (!streams.looked_at) {
            if (const std::streamsize at_hand = get_area::at_hand(*streams.in); at_hand > 0) {
                return take_at_hand(streams, buffer, at_hand);
            }
        }
        // A look follows, which may wait. A character looked at before is
        // taken only once the flush went well: the core asks again only once
        // it has consumed all it was given, but a failed flush hands back.
        if (streams.in->in_avail() <= 0 && !flush_before_a_wait(streams)) {
            errno = streams.flush_error;
            return -1;
        }
        if (streams.looked_at) {
            streams.looked_at = false;
            streams.in->sbumpc();
            if (const std::streamsize at_hand = get_area::at_hand(*streams.in); at_hand > 0) {
                return take_at_hand(streams, buffer, at_hand);
            }
        }
        // The look may refill the get area, and what was behind gptr() is gone.
        streams.in_this_area = 0;
        const traits::int_type c = streams.in->sgetc();
        if (traits::eq_int_type(c, traits::eof())) {
            streams.ended = true;
            return 0;
        }
        if (const std::streamsize at_hand = get_area::at_hand(*streams.in); at_hand > 0) {
            return take_at_hand(streams, buffer, at_hand);
        }
        buffer[0] = traits::to_char_type(c);
        streams.looked_at = true;
        return 1;
    } catch (...) {
        streams.read_thrown = std::current_exception();
        errno = EIO;
        return -1;
    }
}

ssize_t write_stream(void* sink, std::string_view data) noexcept {
    stream_pair& streams = *static_cast<stream_pair*>(sink);
    try {
        const std::streamsize n =
            streams.out->sputn(data.data(), static_cast<std::streamsize>(data.size()));
        if (n <= 0) {
            return parts::call_failed();
        }
        streams.unflushed = true;
        return static_cast<ssize_t>(n);
    } catch (...) {
        streams.write_thrown = std::current_exception();
        errno = EIO;
        return -1;
    }
}

// Gives back to the input's buffer the last `count` bytes delivered, as far
// as it takes them: a character looked at and not taken stays where it is,
// and bytes behind gptr() go back by moving it, as sungetc() would move it
// one at a time; past them sungetc() asks the buffer itself. False where
// some did not go back.
bool give_back(stream_pair& streams, std::uint64_t count) {
    if (streams.looked_at) {
        if (count == 0) {
            streams.in->sbumpc();  // consumed after all
            return true;
        }
        --count;
    }
    const auto in_memory =
        static_cast<std::uint64_t>(std::min(streams.in_this_area, get_area::behind(*streams.in)));
    const std::uint64_t moved = std::min(count, in_memory);
    get_area::step_back(*streams.in, static_cast<std::streamsize>(moved));
    for (count -= moved; count > 0; --count) {
        if (traits::eq_int_type(streams.in->sungetc(), traits::eof())) {
            return false;
        }
    }
    return true;
}

// Sets `state` on `stream`, as its own extraction or insertion would; an
// exception its exceptions() ask for passes on.
void set_state(std::ios& stream, std::ios::iostate state) {
    if (state != std::ios::goodbit) {
        stream.setstate(state);
    }
}

// A stream's buffer threw: the stream gets badbit, and the exception is
// thrown again where the stream's exceptions() ask for badbit, as an
// extraction does. Setting the state itself must not throw first.
void after_a_throw(std::ios& stream, const std::exception_ptr& thrown) {
    const std::ios::iostate asked = stream.exceptions();
    stream.exceptions(std::ios::goodbit);
    stream.setstate(std::ios::badbit);
    if ((asked & std::ios::badbit) != 0) {
        try {
            stream.exceptions(asked);  // throws std::ios_base::failure
        } catch (const std::ios::failure&) {
            std::rethrow_exception(thrown);
        }
    }
    stream.exceptions(asked);
}

read_result on_streams(std::istream& is, std::ostream& os, std::int32_t lower, std::int32_t upper,
                       const std::string_view* prompt) {
    if (lower > upper) {
        return parts::refusal;
    }
    // As an extraction would: what is tied to the input goes out first.
    if (std::ostream* tied = is.tie(); tied != nullptr && tied != &os) {
        tied->flush();
    }
    if (!is.good() || is.rdbuf() == nullptr) {
        set_state(is, std::ios::failbit);
        const bool bad = is.bad() || is.rdbuf() == nullptr;
        return read_result{
            read_failure{bad ? outcome::read_error : outcome::end_of_input, bad ? EIO : 0}};
    }
    if (!os.good() || os.rdbuf() == nullptr) {
        set_state(os, std::ios::badbit);
        return read_result{read_failure{outcome::write_failed, EIO}};
    }
    stream_pair streams{.in = is.rdbuf(), .out = os.rdbuf()};
    std::array<char, stream_take> buffer{};
    reader_input in;
    read_result result =
        parts::run_core(&streams, read_stream, write_stream, buffer, in, lower, upper, prompt);
    // A flush that failed in a read is the output's failure.
    if (streams.flush_failed) {
        result = read_result{read_failure{outcome::write_failed, streams.flush_error}};
    }
    bool given_back = true;
    if (!streams.read_thrown) {
        try {
            given_back = give_back(streams, in.to_hand_back);
        } catch (...) {
            streams.read_thrown = std::current_exception();
        }
    }

    const outcome what = result.error().what;
    if (streams.write_thrown) {
        after_a_throw(os, streams.write_thrown);
    } else if (what == outcome::write_failed) {
        set_state(os, std::ios::badbit);
    }
    if (streams.read_thrown) {
        after_a_throw(is, streams.read_thrown);
        return read_result{read_failure{outcome::read_error, EIO}};
    }
    std::ios::iostate state = given_back ? std::ios::goodbit : std::ios::badbit;
    if (streams.ended) {
        state |= std::ios::eofbit;
    }
    if (what == outcome::end_of_input) {
        state |= std::ios::failbit;
    }
    set_state(is, state);
    return result;
}

}  // namespace

read_result read_bounded_int(std::istream& in, std::ostream& out, std::int32_t lower,
                             std::int32_t upper) {
    return on_streams(in, out, lower, upper, nullptr);
}

read_result read_bounded_int(std::istream& in, std::ostream& out, std::int32_t lower,
                             std::int32_t upper, std::string_view prompt) {
    return on_streams(in, out, lower, upper, &prompt);
}

}  // namespace parity
