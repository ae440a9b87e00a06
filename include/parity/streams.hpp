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
// Nothing is taken from the stream that cannot go back to it, so that a
// next question goes on where the dialogue stopped, and so does
// std::getline() or fgets(), on a pipe, a file and a terminal alike. From a
// C++ stream's buffer the dialogue takes, in one sgetn(), only what is
// already in its get area (between gptr() and egptr(), where taking cannot
// wait); with none there, it looks at one character with sgetc() and takes
// it with sbumpc() only once the dialogue has consumed it. At the return,
// what the dialogue did not consume (after the accepted number), or hands
// back (after a failed write or read: the number or line of text it cut
// short), goes back to the buffer: the bytes still in its get area by
// moving gptr() back, as sungetc() would one at a time, any others by
// sungetc() while the buffer takes them. A FILE is read as
// parity/reader.h says: in place in its buffer where the C library shows it,
// locked for the call, and what is cut short goes back with ungetc(), up to
// 4096 bytes.
//
// What the caller wrote to the output stream before a question comes out
// before its prompt, and every prompt is flushed before a read that may
// wait: on a C++ stream, before each look at a buffer whose get area is
// empty and whose in_avail() says no more is at hand; on a FILE, before
// each refill of its buffer, and once at the return.
//
// The outcomes are those of the core: digits that the input failed right
// after are no number. A number comes with eofbit set where the input ended
// right after it. At the end of the input the istream gets eofbit and
// failbit, as `std::cin >> x` does, and eofbit also where a write failed
// after the end was met; a stream already in a failed state is not read
// (end_of_input, or read_error with EIO where it is bad), nor is an ostream
// in one written (write_failed, EIO); a failed write, or a failed flush,
// sets the ostream's badbit; a FILE whose error indicator is set is neither
// read nor written, nor is one whose end-of-file indicator is set read
// (end_of_input, no prompt); a read or write error on a FILE is read_error
// or write_failed with its errno. An exception that a stream's buffer throws
// ends the dialogue as a read or write error of that stream: it gets
// badbit, and where its exceptions() ask for badbit the exception is thrown
// again from this call, once the dialogue has returned and what it hands
// back has gone back, as a stream's own extraction does. Setting eofbit or
// failbit throws std::ios_base::failure where exceptions() ask for it. A
// stream buffer that cannot take back what the dialogue hands back leaves
// the istream with badbit. A synced std::cin reads through C stdio, whose
// buffer reports a read error as the end of the input.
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
