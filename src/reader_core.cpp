// The reader's core. A map, from the bottom of the file up, where the
// entry points are:
//
//   read_bounded_int()   both overloads: refuse a misuse (misused()), make
//                        the prompt, and call read_with()
//   parts::run_core()    the same for an adapter to streams, over its calls
//   read_with()          set up the position, run converse(), store it; for
//                        an adapter, every prompt out by the return
//                        (out_by_the_return())
//   converse()           THE LOOP: write the prompt, skip white space, read
//                        a number or skip a line of text, until a number is
//                        within the bounds, the input ends, or a write fails
//   write_prompt(), skip_space(), read_number() with add_digits() and
//   skip_digits(), skip_line()
//                        its steps, on the position kept in registers
//   refill_position(), refill_mid_token(), refill()
//                        more input once the delivered bytes are consumed;
//                        refill_through() and out_before_a_read() for an
//                        adapter, which flushes only before a read that
//                        would wait, and may let go of its input to get at
//                        its output between answers
//   before_a_write(), unwritten_hand_back(), past_the_attempt(), last_write,
//   carry_over()         where a failed write leaves the input: before the
//                        first attempt whose prompt it carried, or for an
//                        adapter, whose prompt the last flush did not carry
//   flush(), write_out() what was gathered, out to the caller's write;
//   output_through()     or to an adapter's output
//
// The position is a template, `position<through_an_adapter>`: the steps an
// adapter needs are made only in its instances, so that the loop over the
// caller's functions is the same code as it would be without them.
//
// Above them: the prompt's text and its block; in reader_rules.hpp, the
// table of white space and the digits' values, which the adapters' look at
// a number already at hand shares.
//
// The speed of the loop comes from a few tricks, each explained where it
// stands: the position's fields kept in registers by always inlining its
// functions, the sentinel after the delivered bytes, the first nine digits
// added without a test of the magnitude, the prompt copied as a whole
// block.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>

#include "reader_parts.hpp"
#include "reader_rules.hpp"
#include <parity/reader_core.hpp>

namespace parity {
namespace {

// EINTR and EAGAIN: the call is made again.
bool try_again(int error) { return error == EINTR || error == EAGAIN || error == EWOULDBLOCK; }

// The errno of a read or write function that returned -1; one that set none
// still failed.
int error_of_a_failed_call() { return errno != 0 ? errno : EIO; }

// The byte after the delivered input, buffer[filled], is always this one,
// which is neither white space nor a digit. So the loops over white space and
// digits stop where the delivered bytes do without watching for their end;
// where they stop, they ask whether the bytes ran out.
constexpr char sentinel_byte = '\0';

using parts::digit_value;
using parts::is_space;

constexpr std::string_view prompt_before = "Provide a number x between ";
constexpr std::string_view prompt_between = " and ";
constexpr std::string_view prompt_after = ": ";
constexpr std::size_t longest_int32 = 11;  // -2147483648

// A block for the prompt with the longest bounds (56 bytes), rounded up to
// a size that is copied in a few moves of whole words.
constexpr std::size_t prompt_block = 64;
static_assert(prompt_before.size() + prompt_between.size() + prompt_after.size() +
                  2 * longest_int32 <=
              prompt_block);

// The text written before every attempt. One that fits the block is copied
// into it; a longer one of the caller's is written from where it stands.
struct prompt_text {
    std::array<char, prompt_block> block{};
    std::size_t size = 0;
    const char* too_long_for_the_block = nullptr;
};

// Copies `size` bytes in moves of a fixed size, which the compiler makes
// inline, two that overlap where the size lies between: a call to memcpy
// would cost every start of the program its binding. `size` is at most 64.
void copy_short(char* to, const char* from, std::size_t size) {
    const auto moves_of = [&](auto width) {
        std::memcpy(to, from, width);
        std::memcpy(to + size - width, from + size - width, width);
    };
    if (size >= 32) {
        moves_of(std::integral_constant<std::size_t, 32>{});
    } else if (size >= 16) {
        moves_of(std::integral_constant<std::size_t, 16>{});
    } else if (size >= 8) {
        moves_of(std::integral_constant<std::size_t, 8>{});
    } else if (size >= 4) {
        moves_of(std::integral_constant<std::size_t, 4>{});
    } else if (size > 0) {
        // 1 to 3 bytes: the first, the middle and the last cover them all.
        to[0] = from[0];
        to[size / 2] = from[size / 2];
        to[size - 1] = from[size - 1];
    }
}

prompt_text caller_prompt(std::string_view text) {
    prompt_text prompt;
    prompt.size = text.size();
    if (text.size() <= prompt_block) {
        copy_short(prompt.block.data(), text.data(), text.size());
    } else {
        prompt.too_long_for_the_block = text.data();
    }
    return prompt;
}

std::string_view text_of(const prompt_text& prompt) {
    return {prompt.too_long_for_the_block != nullptr ? prompt.too_long_for_the_block
                                                     : prompt.block.data(),
            prompt.size};
}

char* append(char* at, std::string_view part) { return std::copy(part.begin(), part.end(), at); }

// As std::to_chars() would, which libc++ has in its shared library only: the
// program would load the C++ runtime for this one call.
char* append_decimal(char* at, std::int32_t value) {
    if (value < 0) {
        *at++ = '-';
    }
    // Negated as unsigned, since the lowest value has no positive twin.
    std::uint32_t magnitude =
        value < 0 ? 0U - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    char* past_digits = at + 1;
    for (std::uint32_t rest = magnitude / 10; rest != 0; rest /= 10) {
        ++past_digits;
    }
    for (char* digit = past_digits; digit != at; magnitude /= 10) {
        *--digit = static_cast<char>('0' + magnitude % 10);
    }
    return past_digits;
}

prompt_text built_in_prompt(std::int32_t lower, std::int32_t upper) {
    prompt_text prompt;
    char* at = append(prompt.block.data(), prompt_before);
    at = append_decimal(at, lower);
    at = append(at, prompt_between);
    at = append_decimal(at, upper);
    at = append(at, prompt_after);
    prompt.size = static_cast<std::size_t>(at - prompt.block.data());
    return prompt;
}

// Writes out what `out` has gathered, then `more`, as flush() does, on an
// output whose fields the reader keeps in order. It runs once per bufferful
// of prompts. Kept out of line, though inlining it cost nothing either way
// (bench/README.md): no compiler then takes its state into the registers
// the loop keeps its position in.
[[gnu::noinline]] bool write_out(reader_output& out, std::string_view more) {
    if (out.failed) {
        return false;
    }
    // Nothing to write, as before most reads of a call that has no prompt.
    if (out.gathered == 0 && more.empty()) {
        return true;
    }
    std::string_view gathered(out.buffer.data(), out.gathered);
    out.gathered = 0;
    for (std::string_view* part : {&gathered, &more}) {
        while (!out.failed && !part->empty()) {
            errno = 0;
            const ssize_t n = out.write(out.sink, *part);
            if (n > static_cast<ssize_t>(part->size())) {
                out.failed = true;  // the write function's error
                out.error = EOVERFLOW;
            } else if (n > 0) {
                part->remove_prefix(static_cast<std::size_t>(n));
            } else if (n < 0 && try_again(errno)) {
                continue;
            } else {
                out.failed = true;
                out.error = n < 0 ? error_of_a_failed_call() : 0;
            }
        }
    }
    return !out.failed;
}

// What the dialogue was doing at the last write that went well: the
// attempt in progress then had its prompt written, and the first prompt
// not yet written is that of the attempt after it. A write at a prompt
// knows where that attempt starts; one at a refill knows only in which
// part of its attempt the dialogue was, and where that attempt ends is
// found, should a later write fail, in the bytes the refill delivered.
enum class attempt_part : std::uint8_t { known, white_space, after_a_sign, digits, text };

struct write_point {
    attempt_part part = attempt_part::known;
    std::uint64_t to_hand_back = 0;  // where the part is known
};

// The last write that went well, and for an adapter's stream, whose
// buffer holds what it was given until a flush, the last flush instead.
struct last_write {
    write_point at;
    // An adapter's calls; null where every write gets out (the caller's
    // read and write functions).
    const parts::stream_calls* calls = nullptr;
    bool pending = false;     // the core wrote to the adapter since the last flush
    bool caller_text = true;  // the caller's own text, written before the call, may wait
    bool let_go = false;      // the adapter let go of the input, and the position must follow
};

// Where the attempt that `part` was in is past, in the bytes a refill
// delivered, from `at` to the sentinel: past its number, or past its line
// of text's line end. Null if it goes on past them; `part` then says in
// which part of it they end.
const char* past_the_attempt(const char* at, const char* sentinel, attempt_part& part) {
    if (part == attempt_part::white_space) {
        while (at != sentinel && is_space(*at)) {
            ++at;
        }
        if (at == sentinel) {
            return nullptr;
        }
        part = attempt_part::after_a_sign;
        if (*at == '-' || *at == '+') {
            ++at;
        }
    }
    if (part == attempt_part::after_a_sign) {
        if (at == sentinel) {
            return nullptr;
        }
        part = digit_value(*at) <= 9 ? attempt_part::digits : attempt_part::text;
    }
    if (part == attempt_part::digits) {
        while (at != sentinel && digit_value(*at) <= 9) {
            ++at;
        }
        return at != sentinel ? at : nullptr;
    }
    const void* line_end = std::memchr(at, '\n', static_cast<std::size_t>(sentinel - at));
    return line_end != nullptr ? static_cast<const char*>(line_end) + 1 : nullptr;
}

// At a let-go the adapter took back what was delivered and not consumed:
// nothing delivered is left, and nothing before can be handed back.
void after_a_let_go(reader_input& in, last_write& last) {
    in.consumed = 0;
    in.filled = 0;
    in.buffer[0] = sentinel_byte;
    in.to_hand_back = 0;
    last.at = {.part = attempt_part::known, .to_hand_back = 0};
    last.let_go = true;
}

// Hands what `out` has gathered, then `more`, to an adapter's output, and
// flushes where `flush` says so; `held` and `may_let_go` as
// stream_calls::output takes them. Where the output is busy and the input
// may not be let go, nothing is written, nor taken from `out`: false in
// `done`, and the write comes at a later chance.
[[gnu::noinline]] bool output_through(reader_input& in, reader_output& out, last_write& last,
                                      std::string_view more, bool flush, std::uint64_t held,
                                      bool may_let_go, bool& done) {
    done = false;
    if (out.failed) {
        return false;
    }
    const std::string_view parts[] = {{out.buffer.data(), out.gathered}, more};
    for (std::size_t i = 0; i < 2; ++i) {
        const bool last_part = i == 1;
        if (parts[i].empty() && !(last_part && flush)) {
            continue;
        }
        errno = 0;
        const parts::output_done result =
            last.calls->output(last.calls->pair, parts[i], last_part && flush, held, may_let_go);
        if (result.busy) {
            return true;
        }
        if (result.let_go) {
            after_a_let_go(in, last);
            held = 0;
        }
        if (i == 0) {
            out.gathered = 0;
        }
        if (!result.done) {
            out.failed = true;
            out.error = error_of_a_failed_call();
            return false;
        }
        if (!parts[i].empty()) {
            last.pending = true;
        }
    }
    if (flush) {
        last.pending = false;
        last.caller_text = false;
    }
    done = true;
    return true;
}

// At an adapter's refill that flushed nothing: the bytes delivered since
// the last flush are about to be replaced, and where the attempt that
// flush was in ends among them, what a failed flush hands back is known.
[[gnu::noinline]] void carry_over(last_write& last, const reader_input& in) {
    if (last.at.part == attempt_part::known) {
        return;
    }
    const char* const sentinel = in.buffer.data() + in.filled;
    if (const char* const past = past_the_attempt(in.buffer.data(), sentinel, last.at.part)) {
        last.at = {.part = attempt_part::known,
                   .to_hand_back = static_cast<std::uint64_t>(sentinel - past)};
    }
}

// An adapter's output before a read, in `part` of an attempt: where the
// read would wait, or where the adapter asks for it before every read, what
// is gathered; and where the read would wait, a flush. In white space the
// adapter may let go of the input to get at a busy output; in the middle of
// a number or a line it may not, as another thread would take the rest of
// it, and the output then waits for the next chance: the answer under way
// came after its prompt.
[[gnu::noinline]] bool out_before_a_read(reader_input& in, reader_output& out, last_write& last,
                                         attempt_part part, std::uint64_t held) {
    const parts::stream_calls* const calls = last.calls;
    const bool may_let_go = part == attempt_part::white_space;
    bool done = false;
    if (calls->write_before_every_read &&
        !output_through(in, out, last, {}, false, held, may_let_go, done)) {
        return false;
    }
    if ((out.gathered > 0 || last.pending || last.caller_text) && calls->would_wait(calls->pair)) {
        if (!output_through(in, out, last, {}, false, held, may_let_go, done)) {
            return false;
        }
        if (done &&
            !output_through(in, out, last, {}, true, last.let_go ? 0 : held, may_let_go, done)) {
            return false;
        }
        // The prompts are out: the first not yet out is the next attempt's,
        // or where the input was let go, this one's, read on from here.
        if (done) {
            last.at = {.part = last.let_go ? attempt_part::white_space : part};
            return true;
        }
    }
    if (!last.let_go) {
        carry_over(last, in);
    }
    return true;
}

// Refills the input buffer once all that was delivered is consumed. Every
// read may wait, so everything gathered is written out first: the prompt
// must be seen before the answer can be typed. Once the input has ended it
// is not read again. False at the end of the input, when it cannot be read,
// and once a write has failed. `unwritten` is what is handed back were the
// write to fail, which reader_input::to_hand_back says while it runs.
bool refill(reader_input& in, reader_output& out, std::uint64_t unwritten) {
    if (in.ended) {
        return false;
    }
    const std::uint64_t were_the_read_to_fail = in.to_hand_back;
    in.to_hand_back = unwritten;
    const bool written = write_out(out, {});
    in.to_hand_back = were_the_read_to_fail;
    if (!written) {
        return false;
    }
    const std::span<char> offered = in.buffer.first(in.buffer.size() - 1);
    for (;;) {
        // errno is ours to clear: one left from before is no error of this read.
        errno = 0;
        const ssize_t n = in.read(in.source, offered);
        if (n > static_cast<ssize_t>(offered.size())) {
            // The read function's error: its bytes are not taken.
            in.buffer[in.filled] = sentinel_byte;
            in.ended = true;
            in.error = EOVERFLOW;
            return false;
        }
        if (n > 0) {
            in.consumed = 0;
            in.filled = static_cast<std::size_t>(n);
            in.buffer[in.filled] = sentinel_byte;
            return true;
        }
        if (n < 0 && try_again(errno)) {
            continue;
        }
        // Whatever a failed read left in the buffer, the sentinel stands.
        in.buffer[in.filled] = sentinel_byte;
        in.ended = true;
        in.error = n < 0 ? error_of_a_failed_call() : 0;
        return false;
    }
}

// The same over an adapter, in `part` of an attempt: the prompts gathered
// go out, and the output is flushed, only where the read would wait. The
// adapter waits out what a read function would have the core call it again
// for. in.to_hand_back is 0 after a let-go.
[[gnu::noinline]] bool refill_through(reader_input& in, reader_output& out, last_write& last,
                                      attempt_part part) {
    if (in.ended) {
        return false;
    }
    const bool written = out_before_a_read(in, out, last, part, in.to_hand_back);
    last.let_go = false;  // the position follows `in`, which a let-go emptied
    if (!written) {
        return false;
    }
    const parts::stream_calls& calls = *last.calls;
    errno = 0;
    const ssize_t n =
        calls.read(calls.pair, in.buffer.first(in.buffer.size() - 1), in.to_hand_back);
    if (n > 0 && n <= static_cast<ssize_t>(in.buffer.size() - 1)) {
        in.consumed = 0;
        in.filled = static_cast<std::size_t>(n);
        in.buffer[in.filled] = sentinel_byte;
        if (last.at.part == attempt_part::known) {
            last.at.to_hand_back += in.filled;
        }
        return true;
    }
    // Nothing came after the last flush: the attempt it was in ends here,
    // and the buffer holds only bytes from before it.
    if (last.at.part != attempt_part::known) {
        last.at = {.part = attempt_part::known, .to_hand_back = 0};
    }
    in.buffer[in.filled] = sentinel_byte;
    in.ended = true;
    // A read that claims more than it was offered is an error, whose bytes
    // are not taken.
    in.error = n > 0 ? EOVERFLOW : n < 0 ? error_of_a_failed_call() : 0;
    return false;
}

// Where the dialogue stands, kept in locals while it runs: in.consumed and
// out.gathered as pointers, in.to_hand_back as it is, written back only
// before a read or a write of the caller's, and at the return. The
// functions that take it are always inlined, so that the compiler keeps it
// in registers.
template <bool through_an_adapter>
struct position {
    static constexpr bool adapter = through_an_adapter;
    char* at;                    // the next input byte
    char* sentinel;              // the sentinel, past the delivered bytes
    std::uint64_t to_hand_back;  // as in reader_input
    char* out_at;                // where the next output byte goes
    char* out_full;              // from here on a prompt's whole block does not fit
    // Touched only where a write is made, so kept in memory: a register for
    // it would cost the loop.
    last_write* written;
};

// Whether a position is an adapter's: the functions on it take it as
// `auto&`, and make the adapter's steps only where it is.
template <class Position>
constexpr bool runs_an_adapter = std::remove_cvref_t<Position>::adapter;

// The position follows a let-go of the adapter's, after which nothing
// delivered is left. Inlined, on the position's fields: a function that
// took their addresses would keep them in memory for the whole loop.
[[gnu::always_inline]] inline void follow_a_let_go(auto& p, const reader_input& in) {
    if (p.written->let_go) [[unlikely]] {
        p.written->let_go = false;
        p.at = in.buffer.data();
        p.sentinel = p.at;
        p.to_hand_back = 0;
    }
}

// Writes out what is gathered, then `more`: to the caller's write function,
// or to an adapter's output, which holds it until a flush and may let go
// of the input, which the position then follows.
[[gnu::always_inline]] inline bool write_some(auto& p, reader_input& in, reader_output& out,
                                              std::string_view more) {
    if constexpr (runs_an_adapter<decltype(p)>) {
        bool done = false;
        const bool written =
            output_through(in, out, *p.written, more, false, p.to_hand_back, true, done);
        follow_a_let_go(p, in);
        return written;
    } else {
        return write_out(out, more);
    }
}

// What is handed back, counted as to_hand_back is, were the write about to
// be made to fail: from the start of the first attempt whose prompt is not
// yet written. Given the position's fields, not the position: one whose
// address escaped would be kept in memory.
[[gnu::noinline]] std::uint64_t unwritten_hand_back(const last_write& last, const reader_input& in,
                                                    const reader_output& out, const char* sentinel,
                                                    std::uint64_t to_hand_back) {
    if (out.gathered == 0 && !out.failed) {
        return to_hand_back;
    }
    if (last.at.part == attempt_part::known) {
        return last.at.to_hand_back;
    }
    attempt_part part = last.at.part;
    const char* const past = past_the_attempt(in.buffer.data(), sentinel, part);
    return past != nullptr ? static_cast<std::uint64_t>(sentinel - past) : to_hand_back;
}

// After the write that made room for a prompt, to the caller's write
// function: where it went well, this prompt is the first not yet written.
// Out of line, so that the loop's registers stay as they are.
[[gnu::noinline]] void written_before_the_prompt(last_write& last, bool flushed,
                                                 std::uint64_t to_hand_back) {
    if (flushed) {
        last.at = {.part = attempt_part::known, .to_hand_back = to_hand_back};
    }
}

// Before a write, once the position is stored: what is handed back should it fail,
// which in.to_hand_back says while the write runs. Nothing gathered, nothing
// can fail.
[[gnu::always_inline]] inline std::uint64_t before_a_write(const auto& p, const reader_input& in,
                                                           const reader_output& out) {
    return unwritten_hand_back(*p.written, in, out, p.sentinel, p.to_hand_back);
}

// Settles the hand-back at what the dialogue has consumed for good: what
// is consumed so far stays consumed, even if a write or a read fails later.
[[gnu::always_inline]] inline void settle_hand_back(auto& p) {
    p.to_hand_back = static_cast<std::uint64_t>(p.sentinel - p.at);
}

[[gnu::always_inline]] inline void store_position(const auto& p, reader_input& in,
                                                  reader_output& out) {
    in.consumed = static_cast<std::size_t>(p.at - in.buffer.data());
    in.to_hand_back = p.to_hand_back;
    out.gathered = static_cast<std::size_t>(p.out_at - out.buffer.data());
}

// A write failed, or a read: what was being read is cut short, since
// nobody knows what the failed read would have delivered. Only the end of
// the input ends a number or a line. One test of both fields: as two, g++
// lays out the loop over a number's digits so that it costs 2 instructions
// more per number.
[[gnu::always_inline]] inline bool cut_short(const reader_input& in, const reader_output& out) {
    return (in.error | static_cast<int>(out.failed)) != 0;
}

// Called once p.at has reached p.sentinel, in `part` of an attempt: refills the
// buffer, and false where none comes. At the end of the input all of it
// counts as consumed.
[[gnu::always_inline]] inline bool refill_position(auto& p, reader_input& in, reader_output& out,
                                                   attempt_part part) {
    store_position(p, in, out);
    bool delivered = false;
    if constexpr (runs_an_adapter<decltype(p)>) {
        delivered = refill_through(in, out, *p.written, part);
        // After a let-go nothing delivered before is left.
        p.to_hand_back = in.to_hand_back;
        p.sentinel = in.buffer.data() + in.filled;
        p.at = p.sentinel;
    } else {
        delivered = refill(in, out, before_a_write(p, in, out));
        if (!out.failed) {
            p.written->at = {.part = part};
        }
    }
    p.out_at = out.buffer.data() + out.gathered;
    if (!delivered) {
        if (!cut_short(in, out)) {
            settle_hand_back(p);
        }
        return false;
    }
    p.at = in.buffer.data();
    p.sentinel = p.at + in.filled;
    p.to_hand_back += in.filled;
    return true;
}

// A prompt that fits the block is copied as the whole block, which the
// compiler does in a few moves; a copy of the prompt's own size would call
// memcpy for every rejected number. What lies past the prompt is overwritten
// by what follows it. False once a write has failed.
template <bool fits_the_block>
[[gnu::always_inline]] inline bool write_prompt(auto& p, reader_input& in, reader_output& out,
                                                const prompt_text& prompt) {
    if (p.out_at >= p.out_full) {
        store_position(p, in, out);
        in.to_hand_back = before_a_write(p, in, out);
        const bool flushed = write_some(p, in, out, {});
        p.out_at = out.buffer.data();
        if constexpr (!runs_an_adapter<decltype(p)>) {
            written_before_the_prompt(*p.written, flushed, p.to_hand_back);
        }
        in.to_hand_back = p.to_hand_back;
        if (!flushed || p.out_at >= p.out_full) {
            return write_some(p, in, out, text_of(prompt));
        }
    }
    if constexpr (fits_the_block) {
        std::memcpy(p.out_at, prompt.block.data(), prompt_block);
    } else {
        // Whole blocks, the last one ending where the prompt does.
        const char* const text = prompt.too_long_for_the_block;
        for (std::size_t at = 0; at + prompt_block < prompt.size; at += prompt_block) {
            std::memcpy(p.out_at + at, text + at, prompt_block);
        }
        const std::size_t last = prompt.size - prompt_block;
        std::memcpy(p.out_at + last, text + last, prompt_block);
    }
    p.out_at += prompt.size;
    return true;
}

// Consumes white space; false where the input ends, or a write fails,
// before anything else comes.
[[gnu::always_inline]] inline bool skip_space(auto& p, reader_input& in, reader_output& out) {
    for (;;) {
        char* at = p.at;
        while (is_space(*at)) {
            ++at;
        }
        p.at = at;
        if (p.at != p.sentinel) {
            return true;
        }
        if (!refill_position(p, in, out, attempt_part::white_space)) {
            return false;
        }
    }
}

// Refills the buffer in the middle of a number or a line of text that began
// at `start`: a failed write or read cuts it short, and the hand-back then
// gives it back whole. Once the read has taken it from the buffer, `start` is null
// and the hand-back counts it among the earlier bytes.
[[gnu::always_inline]] inline bool refill_mid_token(auto& p, char*& start, reader_input& in,
                                                    reader_output& out, attempt_part part) {
    if (start != nullptr) {
        p.to_hand_back = static_cast<std::uint64_t>(p.sentinel - start);
        start = nullptr;
    }
    return refill_position(p, in, out, part);
}

// What an attempt found where a number was due.
enum class found { number, text, cut_short };

struct attempt {
    found what;
    std::int64_t number = 0;
};

// Any magnitude above this lies outside every pair of 32-bit bounds. Digits
// past it are still consumed but no longer added in, so nothing can wrap.
constexpr std::uint64_t beyond_int32 = std::uint64_t{1} << 32;

// Nonzero unless the eight bytes at `at` are all decimal digits. The first
// half is zero only where every byte is 0x30 to 0x3F. Then adding 6 to each
// carries none out of its byte (0x3F + 6 is below 0x100), so the second half
// tests each byte alone: its high half stays 3 only where its low half is at
// most 9. Where a byte lies outside 0x30 to 0x3F the first half is nonzero
// already, whatever the addition carries; so the byte order does not matter.
std::uint64_t not_all_digits(const char* at) {
    constexpr std::uint64_t each_byte = 0x0101010101010101;
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return ((word & 0xF0 * each_byte) ^ 0x30 * each_byte) |
           (((word + 0x06 * each_byte) & 0xF0 * each_byte) ^ 0x30 * each_byte);
}

// Steps over the digits from `at` of a number already known to be too big,
// up to the sentinel: 32 at a time while as many are left, then one
// at a time. A library call would be faster still, but cost every start of
// the program its binding.
[[gnu::cold]] char* skip_digits(char* at, const char* sentinel) {
    while (sentinel - at >= 32 && (not_all_digits(at) | not_all_digits(at + 8) |
                                   not_all_digits(at + 16) | not_all_digits(at + 24)) == 0) {
        at += 32;
    }
    while (digit_value(*at) <= 9) {
        ++at;
    }
    return at;
}

// Adds in the digits at p.at up to the cap, and steps over any after it.
[[gnu::always_inline]] inline void add_digits(auto& p, std::uint64_t& magnitude) {
    for (std::uint64_t digit = 0; (digit = digit_value(*p.at)) <= 9 && magnitude <= beyond_int32;
         ++p.at) {
        magnitude = magnitude * 10 + digit;
    }
    if (digit_value(*p.at) <= 9) {
        p.at = skip_digits(p.at, p.sentinel);
    }
}

// Consumes an optional sign and the decimal digits after it, the number
// that began at `start`; a number too big for 32 bits comes out as some
// value outside their range, never wrapped into it. Finds text if no digit
// follows the sign.
[[gnu::always_inline]] inline attempt read_number(auto& p, char*& start, reader_input& in,
                                                  reader_output& out) {
    const bool negative = *p.at == '-';
    if (negative || *p.at == '+') {
        ++p.at;
        if (p.at == p.sentinel &&
            !refill_mid_token(p, start, in, out, attempt_part::after_a_sign)) {
            return {cut_short(in, out) ? found::cut_short : found::text};
        }
    }
    if (digit_value(*p.at) > 9) {
        return {found::text};
    }
    // Nine digits cannot take the magnitude past 32 bits, so the first nine
    // need no test of it; the compiler unrolls this loop of a fixed count.
    std::uint64_t magnitude = 0;
    for (int i = 0; i < 9 && digit_value(*p.at) <= 9; ++i, ++p.at) {
        magnitude = magnitude * 10 + digit_value(*p.at);
    }
    add_digits(p, magnitude);
    // The last digit delivered may not be the number's last.
    while (p.at == p.sentinel) {
        if (!refill_mid_token(p, start, in, out, attempt_part::digits)) {
            if (cut_short(in, out)) {
                return {found::cut_short};
            }
            break;  // the end of the input ends the number
        }
        add_digits(p, magnitude);
    }
    const auto value = static_cast<std::int64_t>(magnitude);
    return {found::number, negative ? -value : value};
}

// Consumes the rest of the line, its line end included; false if a write or
// a read fails first.
[[gnu::always_inline]] inline bool skip_line(auto& p, char*& start, reader_input& in,
                                             reader_output& out) {
    for (;;) {
        const auto rest = static_cast<std::size_t>(p.sentinel - p.at);
        if (char* line_end = static_cast<char*>(std::memchr(p.at, '\n', rest))) {
            p.at = line_end + 1;
            return true;
        }
        p.at = p.sentinel;
        if (!refill_mid_token(p, start, in, out, attempt_part::text)) {
            return !cut_short(in, out);
        }
    }
}

// Prompts and reads until a number within [lower, upper] comes, the input
// ends, or a read or a write fails.
template <bool fits_the_block>
[[gnu::always_inline]] inline std::optional<std::int32_t> converse(auto& p, reader_input& in,
                                                                   reader_output& out,
                                                                   const prompt_text& prompt,
                                                                   std::int32_t lower,
                                                                   std::int32_t upper) {
    while (write_prompt<fits_the_block>(p, in, out, prompt) && skip_space(p, in, out)) {
        char* start = p.at;
        const attempt made = read_number(p, start, in, out);
        if (made.what == found::number) {
            settle_hand_back(p);
            if (lower <= made.number && made.number <= upper) {
                if (p.out_at != out.buffer.data()) {
                    store_position(p, in, out);
                    in.to_hand_back = before_a_write(p, in, out);
                    const bool written = write_some(p, in, out, {});
                    p.out_at = out.buffer.data();
                    if (!written) {
                        break;
                    }
                }
                return static_cast<std::int32_t>(made.number);
            }
        } else if (made.what == found::text && skip_line(p, start, in, out)) {
            settle_hand_back(p);
        } else {
            break;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string_view unconsumed(const reader_input& in) {
    if (in.filled > in.buffer.size() || in.consumed > in.filled) {
        return {};
    }
    return {in.buffer.data() + in.consumed, in.filled - in.consumed};
}

bool flush(reader_output& out, std::string_view more) {
    if (out.failed) {
        return false;
    }
    if (out.write == nullptr || out.gathered > out.buffer.size()) {
        out.failed = true;
        out.error = EINVAL;
        return false;
    }
    return write_out(out, more);
}

namespace {

// Whether two spans of memory share a byte; pointers into different objects
// are ordered by std::less, which is total where < is not.
bool overlap(const char* a, std::size_t a_size, const char* b, std::size_t b_size) {
    const std::less<const char*> before;
    return a_size > 0 && b_size > 0 && before(a, b + b_size) && before(b, a + a_size);
}

// A caller's error that would make the reader touch a byte outside its
// buffers, overwrite what it still needs, or return a number outside the
// bounds: the call is refused before it reads, writes or changes anything.
bool misused(const reader_input& in, const reader_output& out, std::int32_t lower,
             std::int32_t upper, std::string_view prompt) {
    return lower > upper || in.read == nullptr || out.write == nullptr || in.buffer.size() < 2 ||
           in.filled >= in.buffer.size() || in.consumed > in.filled ||
           out.gathered > out.buffer.size() ||
           overlap(in.buffer.data(), in.buffer.size(), out.buffer.data(), out.buffer.size()) ||
           overlap(prompt.data(), prompt.size(), in.buffer.data(), in.buffer.size()) ||
           overlap(prompt.data(), prompt.size(), out.buffer.data(), out.buffer.size());
}

// What a call that returned no number came to, from the state it left.
read_result failure_of(const reader_input& in, const reader_output& out) {
    if (out.failed) {
        return read_result{read_failure{outcome::write_failed, out.error}};
    }
    if (in.error != 0) {
        return read_result{read_failure{outcome::read_error, in.error}};
    }
    return read_result{read_failure{outcome::end_of_input, 0}};
}

// Every prompt out by an adapter's return: what is gathered, then a flush
// where the core wrote since the last one and the adapter asks for it.
// Inlined, as every function on the position is.
[[gnu::always_inline]] inline void out_by_the_return(auto& p, reader_input& in,
                                                     reader_output& out) {
    store_position(p, in, out);
    if (write_some(p, in, out, {}) && p.written->pending && p.written->calls->flush_at_the_return) {
        bool done = false;
        static_cast<void>(
            output_through(in, out, *p.written, {}, true, p.to_hand_back, true, done));
        follow_a_let_go(p, in);
    }
    p.out_at = out.buffer.data();
}

// The dialogue, made twice: for prompts that fit the block and for longer
// ones, so that its loop makes no test of it; over the caller's read and
// write functions, or over an adapter's `calls`.
template <bool fits_the_block, bool through_an_adapter = false>
std::optional<std::int32_t> read_with(reader_input& in, reader_output& out, std::int32_t lower,
                                      std::int32_t upper, const prompt_text prompt,
                                      const parts::stream_calls* calls = nullptr) {
    in.buffer[in.filled] = sentinel_byte;
    last_write written{.at = {}, .calls = calls};
    // From here on a prompt's whole copy no longer fits.
    const std::size_t copied = std::max(prompt.size, prompt_block);
    const std::size_t full_from = out.buffer.size() >= copied ? out.buffer.size() - copied + 1 : 0;
    position<through_an_adapter> p{.at = in.buffer.data() + in.consumed,
                                   .sentinel = in.buffer.data() + in.filled,
                                   .to_hand_back = 0,
                                   .out_at = out.buffer.data() + out.gathered,
                                   .out_full = out.buffer.data() + full_from,
                                   .written = &written};
    // What the caller consumed stays consumed.
    settle_hand_back(p);
    written.at.to_hand_back = p.to_hand_back;
    // After a failed write nothing more is written, read or consumed.
    if (out.failed) {
        store_position(p, in, out);
        return std::nullopt;
    }
    const std::optional<std::int32_t> accepted =
        converse<fits_the_block>(p, in, out, prompt, lower, upper);
    if constexpr (through_an_adapter) {
        if (!out.failed) {
            out_by_the_return(p, in, out);
        }
    }
    // A write failed: the input is handed back from where the first prompt not
    // written would have asked for it, and where a read failed first, as far
    // as that read's hand-back reaches if it reaches further.
    if (out.failed) {
        const std::uint64_t unwritten =
            unwritten_hand_back(written, in, out, p.sentinel, p.to_hand_back);
        // Compared by value: std::max() would take the field's address,
        // and the whole position would be kept in memory.
        if (!through_an_adapter || unwritten > p.to_hand_back) {
            p.to_hand_back = unwritten;
        }
    }
    store_position(p, in, out);
    return accepted;
}

}  // namespace

read_result read_bounded_int(reader_input& in, reader_output& out, std::int32_t lower,
                             std::int32_t upper, std::string_view prompt) {
    if (misused(in, out, lower, upper, prompt)) {
        return parts::refusal;
    }
    const prompt_text text = caller_prompt(prompt);
    const std::optional<std::int32_t> accepted =
        text.too_long_for_the_block == nullptr ? read_with<true>(in, out, lower, upper, text)
                                               : read_with<false>(in, out, lower, upper, text);
    return accepted ? read_result{*accepted} : failure_of(in, out);
}

read_result read_bounded_int(reader_input& in, reader_output& out, std::int32_t lower,
                             std::int32_t upper) {
    if (misused(in, out, lower, upper, {})) {
        return parts::refusal;
    }
    const std::optional<std::int32_t> accepted =
        read_with<true>(in, out, lower, upper, built_in_prompt(lower, upper));
    return accepted ? read_result{*accepted} : failure_of(in, out);
}

namespace parts {

core_run run_core(const stream_calls& calls, std::span<char> buffer, std::int32_t lower,
                  std::int32_t upper, const std::string_view* prompt) noexcept {
    // Room for a bufferful of prompts, which go out to the stream's own buffer.
    // Not cleared: the core writes a byte here before it reads it.
    std::array<char, 1024> out_buffer;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    reader_input in{.buffer = buffer};
    reader_output out{.buffer = out_buffer};
    const prompt_text text =
        prompt != nullptr ? caller_prompt(*prompt) : built_in_prompt(lower, upper);
    const std::optional<std::int32_t> accepted =
        text.too_long_for_the_block == nullptr
            ? read_with<true, true>(in, out, lower, upper, text, &calls)
            : read_with<false, true>(in, out, lower, upper, text, &calls);
    // A read that failed before a write did is the outcome: no read follows
    // a failed write.
    read_result result = accepted && !out.failed ? read_result{*accepted} : failure_of(in, out);
    if (in.error != 0 && out.failed) {
        result = read_result{read_failure{outcome::read_error, in.error}};
    }
    return {
        .result = result, .to_hand_back = in.to_hand_back, .at_the_end = in.ended && in.error == 0};
}

}  // namespace parts

}  // namespace parity
