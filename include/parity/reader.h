/* The reader for C programs: asks on one stdio stream for a whole number
   within bounds, again and again, until one is given on another, and
   leaves the input right after it, as fscanf(in, "%d", &x) would for the
   same number; but text where a number is due is skipped with the rest of
   its line, not read again for ever; the end of the input, or a read error,
   is said, not taken for a number; a number too big for 32 bits lies
   outside every pair of bounds, never wrapped into them; and a read error
   right after digits is no number, since they might have gone on.

       int32_t day;
       if (parity_read_bounded_int(stdin, stdout, 1, 31, "Day: ", &day) != PARITY_NUMBER)
           return 1;

   It is the C++ library's dialogue on FILE streams (parity/streams.hpp),
   with the same outcomes. This header takes C99 or later, and C++. */
#ifndef PARITY_READER_H
#define PARITY_READER_H

#include <stdint.h>
#include <stdio.h>

#if defined(__cplusplus) && __cplusplus >= 201103L
#define PARITY_NOEXCEPT noexcept
#elif defined(__cplusplus)
#define PARITY_NOEXCEPT throw()
#else
#define PARITY_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What a call came to; the values are those of C++'s parity::outcome. */
enum parity_outcome {
    PARITY_NUMBER = 0,       /* a number within the bounds */
    PARITY_END_OF_INPUT = 1, /* the input ended where a number was due */
    PARITY_READ_ERROR = 2,   /* the input could not be read */
    PARITY_WRITE_FAILED = 3, /* the output could not be written */
    PARITY_REFUSED = 4       /* a caller's error: nothing was read or written */
};

/* Writes `prompt` to `out` and reads a whole number from `in`, again and
   again, until the number lies within [lower, upper]. Returns PARITY_NUMBER
   and stores the number in *number (unless `number` is null); for any other
   outcome *number is left as it was. `prompt` is a NUL-terminated text, or
   null for "Provide a number x between LOWER and UPPER: ", or "" for none.

   The errno-style code comes in errno, as from getline(3): the read's or
   write's errno for PARITY_READ_ERROR and PARITY_WRITE_FAILED (EIO where the
   stream set none, or its error indicator was set before the call), EINVAL
   for PARITY_REFUSED; errno is left as it was for the other two. errno,
   rather than a struct, since a C caller checks it after stdio calls
   already, and the outcome alone serves a switch.

   Refused: a null stream, bounds in the wrong order (lower above upper),
   and a wide-oriented stream. A stream whose error indicator is set is
   neither read nor written, and one whose end-of-file indicator is set is
   not read (PARITY_END_OF_INPUT, and no prompt).

   `in` is locked for the call, as each stdio call locks it; `out` only
   around each write and flush, and never waited for while `in` is held:
   where another thread holds `out` between two answers, what the call read
   ahead goes back to `in`, which is let go until the write is made (what
   was consumed before stays consumed); in the middle of an answer the call
   reads on, and writes once the answer is read. Where the C library shows its
   buffer (glibc) `in` is read where its bytes lie, else a character at a
   time; `out` is written with fwrite() and fflush() alone. `out` is flushed
   before every read of `in` that may wait, and once at the return if the
   call wrote since: every prompt is out by then. A signal (EINTR) during a
   read does not end the call, and a non-blocking `in` is waited on; a
   non-blocking `out` is waited on before each write, but a signal that
   interrupts a write, or a write the output takes only part of, makes the
   C library drop its buffer, as for fputs(): PARITY_WRITE_FAILED, with
   EINTR or EAGAIN. What follows the number stays in `in`; a number or line
   that a failed read or write cut short is handed back whole, up to 4096
   bytes, or else not at all, as is all from the first attempt whose prompt
   a failed write lost. One stream for both, opened "r+", needs the seek
   between reading and writing that C asks for, which the call does not
   make: what its buffer held of the input before a prompt is gone, and is
   not handed back. */
enum parity_outcome parity_read_bounded_int(FILE *in, FILE *out, int32_t lower, int32_t upper,
                                            const char *prompt, int32_t *number) PARITY_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#undef PARITY_NOEXCEPT

#endif /* PARITY_READER_H */
