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
// Nothing after the accepted number is taken from the stream, as after
// `std::cin >> x`: the stream is read a character at a time through its own
// buffer (sbumpc, getc), and the one character read past the number is put
// back (sungetc, ungetc). So a next question goes on from there, and so does
// std::getline() or fgets(), on a pipe, a file and a terminal alike.
//
// What the caller wrote to the output stream before a question comes out
// before its prompt, and each prompt is flushed before the dialogue waits for
// input: where the input stream says it holds input already (in_avail() > 0)
// prompts go out together, else one flush per wait, as std::cin's tie does.
// A FILE cannot say, and is flushed before each wait.
//
// The outcomes are those of the core. A number comes with eofbit set where
// the input ended right after it. At the end of the input the istream gets
// eofbit and failbit, as `std::cin >> x` does; a stream already in a failed
// state is not read (end_of_input, or read_error with EIO where it is bad),
// nor is an ostream in one written (write_failed, EIO); a failed write sets
// the ostream's badbit; a FILE whose error indicator is set is neither read
// nor written, and a read or write error on it is read_error or write_failed
// with its errno. An exception that a stream's buffer throws ends the
// dialogue as a read or write error: the stream gets badbit, and where its
// exceptions() ask for badbit the exception is thrown again from this call,
// once the dialogue has returned and the character read past the number has
// been put back, as a stream's own extraction does. Setting eofbit or
// failbit throws std::ios_base::failure where exceptions() ask for it.
//
// These live in a part of the library built with exceptions and linking the
// C++ runtime's iostreams; a program that calls none of them, as parity does,
// links none of it.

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
