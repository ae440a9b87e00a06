#pragma once

#if __cplusplus < 202002L
#error "<parity/descriptors.hpp> needs C++20 (-std=c++20 or later)"
#endif

// The reader's input and output on file descriptors, and the hand-back of a
// seekable input: what a program needs to run the dialogue of
// parity/reader_core.hpp on its standard input and output, or on any
// descriptors, such as a terminal it opened by name.

#include <sys/types.h>  // ssize_t

#include <span>
#include <string_view>

#include <parity/reader_core.hpp>

namespace parity {

// A read_function: `fd` points to an int, the descriptor, which the caller
// owns. It calls read(2); where the descriptor is non-blocking and has
// nothing yet, it waits in poll(2) until it has, for as long as that takes,
// then returns that EAGAIN, so that the reader reads again. The descriptor's
// flags belong to an open file that others may share, and are left as they
// are. Any other error is returned at once.
ssize_t read_descriptor(void* fd, std::span<char> buffer) noexcept;

// A write_function over the descriptor `fd` points to, as read_descriptor()
// is a read function: a non-blocking one without room is waited for.
ssize_t write_descriptor(void* fd, std::string_view data) noexcept;

// Between calls of read_bounded_int() on `in`, or after the last, sets the
// offset of the file that `fd` reads back by in.to_hand_back bytes, so that
// the next reader of the same open file starts where the dialogue left off,
// as if nothing had been read ahead. Where that succeeds, nothing read ahead
// is left in in.buffer and nothing is left to hand back: a next call on `in`
// reads on from the file's offset, so that nothing is seen twice. False, and
// `in` kept as it was, so that nothing read ahead is lost, where nothing was
// handed back: there was nothing to hand back, `in` is not one that a call
// left (EINVAL), or the file cannot take bytes back, as a pipe or a terminal
// cannot (lseek(2)'s errno).
bool hand_back(int fd, reader_input& in);

}  // namespace parity
