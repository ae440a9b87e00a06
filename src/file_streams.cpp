// The dialogue on C stdio FILE streams, over the core, for C++ (namespace
// parity) and for C (parity/reader.h). Built without exceptions, as the core
// is, and using nothing of the C++ runtime's library: a C program links it
// from the static library with the C library alone.
//
// The input is locked for the whole call, as each stdio call locks it, and
// read one of two ways:
//
//   - in place, where the C library shows its buffer (glibc): the core takes
//     the bytes between the FILE's read pointer and the end of its current
//     area a chunk at a time, as getc_unlocked() would one at a time; more
//     comes only through the C library's own refill, __uflow(), as when
//     getc() meets an empty area. What the core hands back is handed back
//     by moving the read pointer back over bytes still in the area;
//   - elsewhere, or built with PARITY_PORTABLE_STDIO: getc_unlocked(), a
//     character at a time, and ungetc() to hand back.
//
// A refill replaces the area, so the bytes of a number or a line that the
// refill may cut short are kept first (up to hand_back_bound), to be handed
// back with ungetc() if a read or write error ends it.
//
// The output is written only through the C library's own calls, fwrite()
// and fflush(), under its lock. That lock is never waited for while the
// input's is held: where another thread holds it between answers, the call
// hands back what it took and did not consume, lets the input go, writes,
// and takes the input again; in the middle of an answer the write waits for
// the answer's end.

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "reader_parts.hpp"
#include <parity/reader.h>
#include <parity/reader_core.hpp>
#include <parity/streams.hpp>

namespace parity {
namespace {

// The longest number or line of text cut short by a failed read or write
// that is handed back to the FILE; of a longer one, none of it is.
constexpr std::size_t hand_back_bound = 4096;

// Every look into a FILE past the C library's public calls is in this
// block: glibc's read pointers, which are read and moved only over bytes of
// the current area, its orientation and its flag that another thread may
// lock the FILE. The portable way beside it needs none of them.
#ifdef PARITY_FILE_IN_PLACE

// As many bytes as the core takes from the FILE's area at a time: enough for
// many short numbers, little to copy for a call that reads one.
constexpr std::size_t chunk = 64;
constexpr bool read_in_place = true;

bool wide_oriented(std::FILE* file) { return file->_mode > 0; }
bool has_error(std::FILE* file) { return ferror_unlocked(file) != 0; }
bool at_its_end(std::FILE* file) { return feof_unlocked(file) != 0; }
int refill_file(std::FILE* file) { return __uflow(file); }

// glibc sets this flag on every FILE before the process's second thread
// starts, and its own getc() and putc() lock only a FILE that has it: until
// then no other thread can touch the FILE. Older ones set no such flag.
bool needs_a_lock([[maybe_unused]] const std::FILE* file) {
#if __GLIBC_PREREQ(2, 27)
    constexpr int file_needs_a_lock = 0x80;
    return (file->_flags2 & file_needs_a_lock) != 0;
#else
    return true;
#endif
}

std::size_t bytes_at_hand(const std::FILE* in) {
    return static_cast<std::size_t>(in->_IO_read_end - in->_IO_read_ptr);
}

const char* read_pointer(const std::FILE* in) { return in->_IO_read_ptr; }

void move_read_pointer(std::FILE* in, std::ptrdiff_t by) { in->_IO_read_ptr += by; }

bool put_unlocked(std::FILE* out, std::string_view data) {
    return fwrite_unlocked(data.data(), 1, data.size(), out) == data.size() && !has_error(out);
}

bool flush_unlocked(std::FILE* out) { return fflush_unlocked(out) == 0; }

#else

constexpr std::size_t chunk = 1;
constexpr bool read_in_place = false;

bool wide_oriented(std::FILE* file) { return fwide(file, 0) > 0; }
bool has_error(std::FILE* file) { return std::ferror(file) != 0; }
bool at_its_end(std::FILE* file) { return std::feof(file) != 0; }
int refill_file(std::FILE* file) { return getc_unlocked(file); }
bool needs_a_lock(const std::FILE* /*file*/) { return true; }
std::size_t bytes_at_hand(const std::FILE* /*in*/) { return 0; }
const char* read_pointer(const std::FILE* /*in*/) { return nullptr; }
void move_read_pointer(std::FILE* /*in*/, std::ptrdiff_t /*by*/) {}

// The caller holds the lock, which these take again.
bool put_unlocked(std::FILE* out, std::string_view data) {
    return std::fwrite(data.data(), 1, data.size(), out) == data.size() && !has_error(out);
}

bool flush_unlocked(std::FILE* out) { return std::fflush(out) == 0; }

#endif

// Locks `file` where another thread could reach it; true where it did.
bool lock_file(std::FILE* file) {
    const bool locked = needs_a_lock(file);
    if (locked) {
        flockfile(file);
    }
    return locked;
}

void unlock_file(std::FILE* file, bool locked) {
    if (locked) {
        funlockfile(file);
    }
}

// Waits until `fd` is ready for `events`; false where there is no
// descriptor to wait on (errno EAGAIN) or poll(2) failed (its errno).
bool wait_for(int fd, short events) {
    if (fd < 0) {
        errno = EAGAIN;
        return false;
    }
    pollfd ready{.fd = fd, .events = events, .revents = 0};
    while (poll(&ready, 1, -1) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// What the calls on FILE streams share with the call around them.
struct file_call {
    std::FILE* in = nullptr;
    const parts::output_side* out = nullptr;
    bool in_locked = false;  // the call holds the lock of `in`
    // Whether the output's descriptor is non-blocking, found at its first
    // write: -1 until then.
    int out_nonblocking = -1;
    // Bytes taken from the FILE's current area, which lie right behind its
    // read pointer; built portable, the last character taken, in `last`.
    std::size_t from_area = 0;
    char last = 0;
    // What was taken before the current area that the core may yet hand
    // back: kept[kept_begin, kept_end). Twice the bound, so that bytes
    // taken one at a time are moved down only once in a bound's worth. Left
    // uninitialised: most calls keep nothing.
    std::size_t kept_begin = 0;
    std::size_t kept_end = 0;
    std::array<char, 2 * hand_back_bound> kept;  // NOLINT(cppcoreguidelines-pro-type-member-init)
};

// Takes from the FILE's area as much as `buffer` holds.
std::size_t take_from_area(file_call& call, std::span<char> buffer) {
    const std::size_t at_hand = bytes_at_hand(call.in);
    if (at_hand >= chunk && buffer.size() == chunk) {
        std::memcpy(buffer.data(), read_pointer(call.in), chunk);  // in a few moves
    } else if (at_hand > 0) {
        std::memcpy(buffer.data(), read_pointer(call.in), std::min(at_hand, buffer.size()));
    }
    const std::size_t n = std::min(at_hand, buffer.size());
    move_read_pointer(call.in, static_cast<std::ptrdiff_t>(n));
    call.from_area += n;
    return n;
}

// The bytes taken from the current area: in place, right behind the read
// pointer; built portable, the last character taken.
const char* area_taken(const file_call& call) {
    return read_in_place ? read_pointer(call.in) - call.from_area : &call.last;
}

void put_back_to_area(file_call& call, std::size_t count) {
    if (read_in_place) {
        move_read_pointer(call.in, -static_cast<std::ptrdiff_t>(count));
    } else if (count > 0) {
        static_cast<void>(std::ungetc(static_cast<unsigned char>(call.last), call.in));
    }
}

// Keeps, of all taken so far, what the core would hand back were the next
// read to fail (`count` bytes from the end), at most the bound: the area is
// about to be replaced.
void keep(file_call& call, std::uint64_t count) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, hand_back_bound));
    const std::size_t taken = call.from_area;
    const std::size_t kept = call.kept_end - call.kept_begin;
    if (taken == 0) {
        // Nothing to keep: the call's first read, where the FILE may have no
        // area yet, and a copy from its null pointer, even of nothing, is
        // undefined.
        return;
    }
    const char* const area = area_taken(call);
    call.from_area = 0;
    if (want <= taken) {
        std::memcpy(call.kept.data(), area + taken - want, want);
        call.kept_begin = 0;
        call.kept_end = want;
        return;
    }
    const std::size_t before = std::min(want - taken, kept);
    call.kept_begin = call.kept_end - before;
    if (call.kept_end + taken > call.kept.size()) {
        std::memmove(call.kept.data(), call.kept.data() + call.kept_begin, before);
        call.kept_begin = 0;
        call.kept_end = before;
    }
    std::memcpy(call.kept.data() + call.kept_end, area, taken);
    call.kept_end += taken;
}

// Nothing taken so far can be handed back any more: another thread may
// have read since, or the FILE's buffer now holds output.
void forget_taken(file_call& call) {
    call.from_area = 0;
    call.kept_begin = 0;
    call.kept_end = 0;
}

// Hands back to `in` the last `count` bytes taken: those still in the area
// by moving the read pointer back, the earlier ones with ungetc(), the last
// first. Where they are more than the bound, or than were taken, or
// ungetc() refuses one, none of them is: a part would read as another
// number. True where all went back.
bool hand_back_to_file(file_call& call, std::uint64_t count) {
    const std::size_t kept = call.kept_end - call.kept_begin;
    if (count > hand_back_bound || count > call.from_area + kept) {
        return false;
    }
    const auto total = static_cast<std::size_t>(count);
    const std::size_t from_area = std::min(total, call.from_area);
    put_back_to_area(call, from_area);
    for (std::size_t i = 0; i < total - from_area; ++i) {
        const char c = call.kept[call.kept_end - 1 - i];
        if (std::ungetc(static_cast<unsigned char>(c), call.in) == EOF) {
            for (std::size_t again = 0; again < from_area + i; ++again) {
                static_cast<void>(getc_unlocked(call.in));
            }
            return false;
        }
    }
    return true;
}

ssize_t read_file(void* pair, std::span<char> buffer, std::uint64_t to_keep) noexcept {
    file_call& call = *static_cast<file_call*>(pair);
    if (const std::size_t n = take_from_area(call, buffer); n > 0) {
        return static_cast<ssize_t>(n);
    }
    keep(call, to_keep);
    for (;;) {
        errno = 0;
        const int c = refill_file(call.in);
        if (c != EOF) {
            buffer[0] = static_cast<char>(c);
            call.last = buffer[0];
            call.from_area = 1;
            return static_cast<ssize_t>(1 + take_from_area(call, buffer.subspan(1)));
        }
        if (!has_error(call.in)) {
            return 0;
        }
        // A signal, or a non-blocking descriptor with nothing yet: the
        // error indicator this set is no error of the FILE's.
        const int error = errno;
        if (error == EINTR ||
            ((error == EAGAIN || error == EWOULDBLOCK) && wait_for(fileno(call.in), POLLIN))) {
            std::clearerr(call.in);
            continue;
        }
        // errno is the read's, or else the failed wait's.
        return -1;
    }
}

bool would_wait(void* pair) noexcept {
    return bytes_at_hand(static_cast<file_call*>(pair)->in) == 0;
}

// Before a write that may reach a full non-blocking output, the wait that
// a blocking write would make: glibc drops a buffer whose write failed,
// even with EAGAIN. A write larger than the room that came still fails so.
void wait_for_room(file_call& call) {
    // errno is the write's to set: a FILE with no descriptor sets EBADF here.
    const int error = errno;
    if (call.out_nonblocking < 0) {
        const int fd = fileno(call.out->file);
        const int flags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
        call.out_nonblocking = flags >= 0 && (flags & O_NONBLOCK) != 0 ? 1 : 0;
    }
    if (call.out_nonblocking == 1) {
        static_cast<void>(wait_for(fileno(call.out->file), POLLOUT));
    }
    errno = error;
}

// Writes and flushes the FILE `out`, whose lock the caller holds.
bool put_to_file(file_call& call, std::string_view data, bool flush) {
    std::FILE* const out = call.out->file;
    if (!data.empty()) {
        wait_for_room(call);
        if (!put_unlocked(out, data)) {
            return false;
        }
    }
    if (flush) {
        wait_for_room(call);
        return flush_unlocked(out);
    }
    return true;
}

parts::output_done output_to(void* pair, std::string_view data, bool flush, std::uint64_t held,
                             bool may_let_go) noexcept {
    file_call& call = *static_cast<file_call*>(pair);
    const parts::output_side& out = *call.out;
    if (out.file == nullptr) {
        return parts::put_to(out, data, flush);
    }
    // One FILE for both: a write puts the prompts over what its buffer
    // held of the input, which can then never be handed back.
    if (out.file == call.in) {
        forget_taken(call);
        return {.done = put_to_file(call, data, flush), .let_go = false, .busy = false};
    }
    if (!call.in_locked || !needs_a_lock(out.file) || ftrylockfile(out.file) == 0) {
        const bool locked = call.in_locked && needs_a_lock(out.file);
        const bool done = put_to_file(call, data, flush);
        unlock_file(out.file, locked);
        return {.done = done, .let_go = false, .busy = false};
    }
    // Another thread holds the output, and may wait for the input. In the
    // middle of an answer the write waits for a later chance; between
    // answers, what was taken and not consumed goes back to the input, and
    // it is let go while this call waits for the output.
    if (!may_let_go || !hand_back_to_file(call, held)) {
        return {.done = false, .let_go = false, .busy = true};
    }
    forget_taken(call);
    funlockfile(call.in);
    flockfile(out.file);
    const bool done = put_to_file(call, data, flush);
    funlockfile(out.file);
    flockfile(call.in);
    return {.done = done, .let_go = true, .busy = false};
}

}  // namespace

bool parts::write_file_output(void* sink, std::string_view data) noexcept {
    auto* const out = static_cast<std::FILE*>(sink);
    const bool locked = lock_file(out);
    const bool written = put_unlocked(out, data);
    unlock_file(out, locked);
    return written;
}

bool parts::flush_file_output(void* sink) noexcept {
    auto* const out = static_cast<std::FILE*>(sink);
    const bool locked = lock_file(out);
    const bool flushed = flush_unlocked(out);
    unlock_file(out, locked);
    return flushed;
}

namespace {

// The number at hand in the buffer of `in`, taken; see parts::number_in_file().
[[gnu::always_inline]] inline std::optional<parts::number_taken> number_at_hand_in(
    std::FILE* in, std::FILE* out, std::int32_t lower, std::int32_t upper) {
    if (!read_in_place) {
        return std::nullopt;
    }
    // A FILE that another thread may reach, or whose state the dialogue
    // would answer for, goes the whole way. One at its end has nothing at
    // hand: only ungetc() puts bytes back, and it clears the end.
    if (needs_a_lock(in) || wide_oriented(in) || has_error(in) ||
        (out != nullptr && (needs_a_lock(out) || wide_oriented(out) || has_error(out)))) {
        return std::nullopt;
    }
    const std::optional<parts::number_taken> at_hand =
        parts::number_at_hand({read_pointer(in), bytes_at_hand(in)}, lower, upper);
    if (at_hand) {
        move_read_pointer(in, static_cast<std::ptrdiff_t>(at_hand->taken));
    }
    return at_hand;
}

// The dialogue on two FILEs. Not inlined: a call whose number is at hand
// needs none of its set-up.
[[gnu::noinline]] read_result dialogue_on_files(std::FILE* file_in, std::FILE* file_out,
                                                std::int32_t lower, std::int32_t upper,
                                                const std::string_view* prompt) noexcept {
    const parts::output_side out = parts::file_output(file_out);
    const parts::file_read read = parts::read_from_file(file_in, out, lower, upper, prompt);
    parts::release_input(file_in, read);
    return read.result;
}

// The call on two FILEs: a refusal, a number at hand, or the dialogue.
read_result call_on_files(std::FILE* file_in, std::FILE* file_out, std::int32_t lower,
                          std::int32_t upper, const std::string_view* prompt) noexcept {
    if (lower > upper || file_in == nullptr || file_out == nullptr) {
        return parts::refusal;
    }
    // Many calls in a row, each with no prompt: the number at hand is taken
    // without the dialogue's set-up.
    if (prompt != nullptr && prompt->empty()) {
        if (const std::optional<parts::number_taken> at_hand =
                number_at_hand_in(file_in, file_out, lower, upper)) {
            return read_result{at_hand->number};
        }
    }
    return dialogue_on_files(file_in, file_out, lower, upper, prompt);
}

}  // namespace

namespace parts {

namespace {

file_read failed_before(read_failure failure, bool at_the_end, bool locked) {
    return {.result = read_result{failure},
            .at_the_end = at_the_end,
            .last_digit_in_place = false,
            .locked = locked};
}

}  // namespace

// The output's state is judged before the input is locked: its lock is
// never waited for while the input's is held.
file_read read_from_file(std::FILE* in, const output_side& out, std::int32_t lower,
                         std::int32_t upper, const std::string_view* prompt) noexcept {
    const read_failure out_state = out.file != nullptr ? unusable_output(out.file) : read_failure{};
    const bool locked = lock_file(in);
    // A wide-oriented FILE's bytes are not the characters it holds.
    if (wide_oriented(in) || out_state.what == outcome::refused) {
        return failed_before(refusal.error(), false, locked);
    }
    if (has_error(in)) {
        return failed_before({outcome::read_error, EIO}, false, locked);
    }
    // As an istream at its end: not read, and no prompt.
    if (at_its_end(in)) {
        return failed_before({outcome::end_of_input, 0}, true, locked);
    }
    if (out_state.what != outcome::number) {
        return failed_before(out_state, false, locked);
    }
    // errno is the caller's: this part of the call alone touches it.
    const int errno_before = errno;
    file_call call;
    call.in = in;
    call.out = &out;
    call.in_locked = locked;
    // Not cleared: the core writes a byte here before it reads it.
    std::array<char, chunk + 1> buffer;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    const stream_calls calls{.pair = &call,
                             .read = read_file,
                             .would_wait = would_wait,
                             .output = output_to,
                             .write_before_every_read = false,
                             .flush_at_the_return = true};
    const core_run run = run_core(calls, buffer, lower, upper, prompt);
    hand_back_to_file(call, run.to_hand_back);
    errno = errno_before;
    // An accepted number's last digit lies right behind the read pointer
    // where the bytes after it are all in the area.
    return {.result = run.result,
            .at_the_end = run.at_the_end,
            .last_digit_in_place =
                read_in_place && run.result.has_value() && run.to_hand_back < call.from_area,
            .locked = locked};
}

void release_input(std::FILE* in, const file_read& read) noexcept { unlock_file(in, read.locked); }

std::optional<number_taken> number_in_file(std::FILE* in, std::FILE* out, std::int32_t lower,
                                           std::int32_t upper) noexcept {
    return number_at_hand_in(in, out, lower, upper);
}

void unread_last(std::FILE* file) noexcept { move_read_pointer(file, -1); }

read_failure unusable_output(std::FILE* out) noexcept {
    const bool locked = lock_file(out);
    const read_failure state = wide_oriented(out) ? refusal.error()
                               : has_error(out)   ? read_failure{outcome::write_failed, EIO}
                                                  : read_failure{outcome::number, 0};
    unlock_file(out, locked);
    return state;
}

}  // namespace parts

read_result read_bounded_int(std::FILE* in, std::FILE* out, std::int32_t lower,
                             std::int32_t upper) {
    return call_on_files(in, out, lower, upper, nullptr);
}

read_result read_bounded_int(std::FILE* in, std::FILE* out, std::int32_t lower, std::int32_t upper,
                             std::string_view prompt) {
    return call_on_files(in, out, lower, upper, &prompt);
}

}  // namespace parity

// C's outcomes are C++'s, value for value.
static_assert(std::is_same_v<std::underlying_type_t<parity::outcome>, std::uint8_t>);
static_assert(PARITY_NUMBER == static_cast<int>(parity::outcome::number));
static_assert(PARITY_END_OF_INPUT == static_cast<int>(parity::outcome::end_of_input));
static_assert(PARITY_READ_ERROR == static_cast<int>(parity::outcome::read_error));
static_assert(PARITY_WRITE_FAILED == static_cast<int>(parity::outcome::write_failed));
static_assert(PARITY_REFUSED == static_cast<int>(parity::outcome::refused));

namespace {

// The C outcome of `result`: the number stored where it came, errno set
// where the outcome has one; else errno stays as it was.
parity_outcome in_c(const parity::read_result& result, std::int32_t* number) {
    if (result) {
        if (number != nullptr) {
            *number = *result;
        }
        return PARITY_NUMBER;
    }
    const parity::read_failure why = result.error();
    if (why.what != parity::outcome::end_of_input) {
        errno = why.code != 0 ? why.code : EIO;
    }
    return static_cast<parity_outcome>(why.what);
}

}  // namespace

extern "C" parity_outcome parity_read_bounded_int(std::FILE* in, std::FILE* out, std::int32_t lower,
                                                  std::int32_t upper, const char* prompt,
                                                  std::int32_t* number) noexcept {
    if (prompt == nullptr) {
        return in_c(parity::call_on_files(in, out, lower, upper, nullptr), number);
    }
    // No prompt, as in many calls in a row: a branch of its own, which keeps
    // no text in hand.
    if (*prompt == '\0') {
        const std::string_view none;
        return in_c(parity::call_on_files(in, out, lower, upper, &none), number);
    }
    const std::string_view text(prompt);
    return in_c(parity::call_on_files(in, out, lower, upper, &text), number);
}
