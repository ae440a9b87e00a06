#pragma once

#if __cplusplus < 202002L
#error "<parity/streams.hpp> needs C++20 (-std=c++20 or later)"
#endif

// The dialogue of parity/reader_core.hpp where C++ programs already read and
// write: on std::istream and std::ostream, and on C stdio FILE streams. No
// buffer, descriptor or struct of the caller's is needed, nor any state
// between calls:
//
//     const parity::read_result day = parity::read_bounded_int(std::cin, std::cout, 1, 31);
//
// Nothing is taken from a stream that cannot be handed back to it: a next question
// goes on where the dialogue stopped, and so do std::getline() and fgets(),
// on a pipe, a file and a terminal alike. What the dialogue did not consume
// is handed back before the call returns, as is what it hands back after a
// failed read or write (the number or line of text it cut short), also
// when an exception leaves the call. How each kind of stream is read:
//
//   - A FILE, as parity/reader.h says: in place in its buffer where the C
//     library shows it (glibc), locked for the call, written with fwrite()
//     and fflush() alone; a signal or a non-blocking descriptor is waited
//     out on reading; what is cut short is handed back with ungetc(), up
//     to 4096 bytes.
//   - An istream whose buffer is libstdc++'s synced with C stdio, as
//     std::cin's is by default: read as its FILE, with the FILE's speed and
//     errors; after a number whose last digit lies right behind the FILE's
//     read pointer (read in place, not cut from it by a refill) the buffer
//     takes that digit again, so that unget() gives it back as after
//     `std::cin >> x`; after any other call unget() fails, and gives back
//     no byte from before the call. Likewise an ostream
//     over such a buffer is written as its FILE. Input and output choose
//     each on its own.
//   - Any other istream: what is already in its buffer's get area (between
//     gptr() and egptr(), where taking cannot wait), or else one character
//     looked at with sgetc() and taken with sbumpc() only once consumed.
//     What is handed back moves gptr() back over bytes still in the area, and
//     past them asks sungetc(); a buffer that takes none back ends bad.
//     One buffer for both streams whose put area lies over its get area,
//     as a std::stringstream's does, is refused (EINVAL): the prompts would
//     overwrite the input.
//   - With the prompt "", a number already at hand in the get area or the
//     FILE's buffer is taken without the dialogue's set-up, as when a
//     program reads many numbers in a row.
//
// What the caller wrote to the output before a question comes out before
// its prompt, and every prompt is flushed before a read that may wait:
// before each look at an empty get area that in_avail() says may wait, and
// on a FILE before each refill and once at the return.
//
// The outcomes are the core's: digits that the input failed right after
// are no number. The states after each:
//
//   - number: eofbit where the input ended right after it, unless
//     exceptions() ask for eofbit: the number would be lost to the throw, so
//     the next call meets the end and throws then;
//   - end_of_input: eofbit and failbit, as after `std::cin >> x`;
//   - read_error: badbit. A synced istream's errors are its FILE's, with
//     their errno; an exception a buffer throws is EIO, and is thrown again
//     where exceptions() ask for badbit, once all is handed back;
//   - write_failed: badbit on the ostream (or the exception its buffer threw,
//     as above), and eofbit on the istream where its end was met. A failed
//     write or flush is final, whatever its errno: EINTR and EAGAIN are the
//     code. It may have lost all that the output held since its last flush,
//     and so the input gets back all that those prompts asked for.
//
// Every overload leaves errno as it was: the outcome holds the error.
//
// A stream already in a failed state is not read (end_of_input, or
// read_error with EIO where it is bad), nor is an ostream in one written
// (write_failed, EIO); nor a FILE whose error indicator is set, a synced
// stream's too, nor read one whose end-of-file indicator is set
// (end_of_input, no prompt). A wide-oriented FILE under either stream is
// refused (EINVAL), nothing read or written. Setting eofbit or failbit
// throws std::ios_base::failure where exceptions() ask for it.
//
// The iostreams ones live in a part of the library built with exceptions
// and linking the C++ runtime's iostreams; the FILE ones in a part built
// without exceptions, as the core is, which the C header shares. A program
// that calls none of the iostreams ones, as parity does, links none of that
// part.

#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <string_view>

#include <parity/reader_core.hpp>

namespace parity {

// The dialogue on C++ streams, with the built-in prompt or the caller's own.
read_result read_bounded_int(std::istream& in, std::ostream& out, std::int32_t lower,
                             std::int32_t upper);
read_result read_bounded_int(std::istream& in, std::ostream& out, std::int32_t lower,
                             std::int32_t upper, std::string_view prompt);

// The dialogue on C stdio streams; a null stream is refused, as are bounds
// in the wrong order.
read_result read_bounded_int(std::FILE* in, std::FILE* out, std::int32_t lower, std::int32_t upper);
read_result read_bounded_int(std::FILE* in, std::FILE* out, std::int32_t lower, std::int32_t upper,
                             std::string_view prompt);

}  // namespace parity
