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
// back with ungetc() if a read or write error ends it. The output is flushed
// before every refill, which may wait, and once at the return if the call
// wrote since; never after each prompt. Where the output has a descriptor
// and is write-only, on glibc, its buffer is written out here with write(2):
// glibc drops a buffer whose write failed, even one only a signal
// interrupted, and what was dropped cannot be written again.

#include <poll.h>
#include <unistd.h>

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

#ifdef PARITY_FILE_IN_PLACE
// As many bytes as the core takes from the FILE's area at a time: enough for
// many short numbers, little to copy for a call that reads one.
constexpr std::size_t chunk = 64;
constexpr bool read_in_place = true;
#else
constexpr std::size_t chunk = 1;
constexpr bool read_in_place = false;
#endif

// The longest number or line of text cut short by a failed read or write
// that is handed back to the FILE; of a longer one, none of it is.
constexpr std::size_t hand_back_bound = 4096;

// What the callbacks on FILE streams share with the call around them.
struct file_pair {
    std::FILE* in = nullptr;
    const parts::output_side* out = nullptr;
    const reader_input* core_in = nullptr;
    // Bytes taken from the FILE's current area, which lie right behind its
    // read pointer; built portable, the last character taken, in `last`.
    std::size_t from_area = 0;
    char last = 0;
    bool wrote = false;  // since the last flush
    // What the core would hand back were the first write since the last
    // flush to fail, counted to the end of all delivered since: the prompts
    // in the FILE's buffer get out only at the next flush, and where that
    // fails, the attempts they asked for are handed back too.
    std::uint64_t back_if_unflushed = 0;
    int read_error = 0;   // the errno of a failed read of `in`, not of a flush
    int write_error = 0;  // the errno of a failed write or flush
    // What was taken before the current area that the core may yet hand
    // back: kept[kept_begin, kept_end). Twice the bound, so that bytes
    // taken one at a time are moved down only once in a bound's worth. Left
    // uninitialised: most calls keep nothing.
    std::size_t kept_begin = 0;
    std::size_t kept_end = 0;
    std::array<char, 2 * hand_back_bound> kept;  // NOLINT(cppcoreguidelines-pro-type-member-init)
};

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

#ifdef PARITY_FILE_IN_PLACE

// Writes all of `data` to `fd`, again after a signal and after a wait where
// the descriptor is non-blocking; false with errno where that failed.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n == 0) {
            errno = EIO;
            return false;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!wait_for(fd, POLLOUT)) {
                return false;
            }
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// glibc's flags, unchanged since its stdio began: the FILE is write-only,
// is unbuffered, and its buffer now holds output.
constexpr int file_no_reads = 0x0004;
constexpr int file_unbuffered = 0x0002;
constexpr int file_putting = 0x0800;
constexpr int file_error_seen = 0x0020;
constexpr int file_end_seen = 0x0010;

bool wide_oriented(std::FILE* file) { return file->_mode > 0; }
bool has_error(std::FILE* file) { return ferror_unlocked(file) != 0; }
bool at_its_end(std::FILE* file) { return feof_unlocked(file) != 0; }
int descriptor_of(std::FILE* file) { return file->_fileno; }
int refill_file(std::FILE* file) { return __uflow(file); }
// glibc sets this flag on every FILE before the process's second thread
// starts, and its own getc() and putc() lock only a FILE that has it: until
// then no other thread can touch the FILE.
constexpr int file_needs_a_lock = 0x80;

bool needs_a_lock(const std::FILE* file) { return (file->_flags2 & file_needs_a_lock) != 0; }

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

// The output's error indicator, under its lock where another thread could
// set it.
bool output_has_error(std::FILE* out) {
    return needs_a_lock(out) ? std::ferror(out) != 0 : ferror_unlocked(out) != 0;
}

// Takes from the FILE's area as much as `buffer` holds.
std::size_t take_at_hand(file_pair& files, std::span<char> buffer) {
    std::FILE* const in = files.in;
    const auto at_hand = static_cast<std::size_t>(in->_IO_read_end - in->_IO_read_ptr);
    if (at_hand >= chunk && buffer.size() == chunk) {
        std::memcpy(buffer.data(), in->_IO_read_ptr, chunk);  // in a few moves
    } else if (at_hand > 0) {
        std::memcpy(buffer.data(), in->_IO_read_ptr, std::min(at_hand, buffer.size()));
    }
    const std::size_t n = std::min(at_hand, buffer.size());
    in->_IO_read_ptr += n;
    files.from_area += n;
    return n;
}

const char* area_taken(const file_pair& files) { return files.in->_IO_read_ptr - files.from_area; }

void put_back_to_area(file_pair& files, std::size_t count) { files.in->_IO_read_ptr -= count; }

bool by_descriptor(std::FILE* out) {
    return out->_fileno >= 0 && (out->_flags & file_no_reads) != 0;
}

// Room in the FILE's buffer for output, as putc_unlocked() and, for a
// line-buffered FILE, fwrite() would use it; none for an unbuffered one.
std::size_t room_in(const std::FILE* out) {
    if ((out->_flags & file_unbuffered) != 0 || (out->_flags & file_putting) == 0) {
        return 0;
    }
    return static_cast<std::size_t>(out->_IO_buf_end - out->_IO_write_ptr);
}

// Writes `data` to the FILE's descriptor, past its buffer: where glibc
// counted the file's offset, it asks the descriptor again, and a write that
// fails sets the error indicator, as glibc's own would.
bool write_past_the_buffer(std::FILE* out, const char* data, std::size_t size) {
    const bool written = write_all(out->_fileno, data, size);
    out->_offset = -1;
    if (!written) {
        out->_flags |= file_error_seen;
    }
    return written;
}

// Writes out what the FILE's buffer holds, by its descriptor. A write that
// fails leaves the buffer empty, as glibc would.
bool write_buffer(std::FILE* out) {
    if ((out->_flags & file_putting) == 0 || out->_IO_write_ptr == out->_IO_write_base) {
        return true;
    }
    const bool written =
        write_past_the_buffer(out, out->_IO_write_base,
                              static_cast<std::size_t>(out->_IO_write_ptr - out->_IO_write_base));
    out->_IO_write_ptr = out->_IO_write_base;
    return written;
}

// The write that the core asks for, by the FILE's descriptor: into its
// buffer, which is written out each time it is full, so that each write
// moves a whole buffer; straight to the descriptor where the FILE has no
// room at all (unbuffered).
ssize_t write_by_descriptor(std::FILE* out, std::string_view data) {
    const auto size = static_cast<ssize_t>(data.size());
    for (;;) {
        const std::size_t n = std::min(room_in(out), data.size());
        if (n > 0) {
            std::memcpy(out->_IO_write_ptr, data.data(), n);
            out->_IO_write_ptr += n;
            data.remove_prefix(n);
        }
        if (data.empty()) {
            return size;
        }
        if (!write_buffer(out)) {
            return -1;
        }
        // A buffer not yet set up, or left by a seek, is set up for output,
        // with nothing to write.
        if ((out->_flags & file_putting) == 0) {
            static_cast<void>(__overflow(out, EOF));
        }
        if (room_in(out) == 0) {
            return write_past_the_buffer(out, data.data(), data.size()) ? size : -1;
        }
    }
}

ssize_t write_through_stdio(std::FILE* out, std::string_view data) {
    const auto room = static_cast<std::size_t>(out->_IO_write_end - out->_IO_write_ptr);
    if (data.size() <= room && out->_IO_write_ptr != nullptr) {
        std::memcpy(out->_IO_write_ptr, data.data(), data.size());
        out->_IO_write_ptr += data.size();
        return static_cast<ssize_t>(data.size());
    }
    return static_cast<ssize_t>(fwrite_unlocked(data.data(), 1, data.size(), out));
}

// The output's lock is held for these two. Where it is write-only and has
// a descriptor, the FILE's buffer is written out here.
ssize_t write_to(std::FILE* out, std::string_view data) {
    return by_descriptor(out) ? write_by_descriptor(out, data) : write_through_stdio(out, data);
}

bool flush_file(std::FILE* out) {
    return by_descriptor(out) ? write_buffer(out) : fflush_unlocked(out) == 0;
}

#else

bool wide_oriented(std::FILE* file) { return fwide(file, 0) > 0; }
bool has_error(std::FILE* file) { return std::ferror(file) != 0; }
bool at_its_end(std::FILE* file) { return std::feof(file) != 0; }
int descriptor_of(std::FILE* file) { return fileno(file); }
int refill_file(std::FILE* file) { return getc_unlocked(file); }
bool lock_file(std::FILE* file) {
    flockfile(file);
    return true;
}

void unlock_file(std::FILE* file, bool /*locked*/) { funlockfile(file); }

bool output_has_error(std::FILE* out) { return std::ferror(out) != 0; }

std::size_t take_at_hand(file_pair& /*files*/, std::span<char> /*buffer*/) { return 0; }
const char* area_taken(const file_pair& files) { return &files.last; }

void put_back_to_area(file_pair& files, std::size_t count) {
    if (count > 0) {
        static_cast<void>(std::ungetc(static_cast<unsigned char>(files.last), files.in));
    }
}

ssize_t write_to(std::FILE* out, std::string_view data) {
    return static_cast<ssize_t>(std::fwrite(data.data(), 1, data.size(), out));
}

bool flush_file(std::FILE* out) { return std::fflush(out) == 0; }

#endif

// Keeps, of all taken so far, what the core would hand back were the next
// read to fail (`count` bytes from the end), at most the bound: the area is
// about to be replaced.
void keep(file_pair& files, std::uint64_t count) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, hand_back_bound));
    const std::size_t taken = files.from_area;
    const std::size_t kept = files.kept_end - files.kept_begin;
    if (taken == 0) {
        // Nothing to keep: the call's first read, where the FILE may have no
        // area yet, and a copy from its null pointer, even of nothing, is
        // undefined.
        return;
    }
    const char* const area = area_taken(files);
    files.from_area = 0;
    if (want <= taken) {
        std::memcpy(files.kept.data(), area + taken - want, want);
        files.kept_begin = 0;
        files.kept_end = want;
        return;
    }
    const std::size_t before = std::min(want - taken, kept);
    files.kept_begin = files.kept_end - before;
    if (files.kept_end + taken > files.kept.size()) {
        std::memmove(files.kept.data(), files.kept.data() + files.kept_begin, before);
        files.kept_begin = 0;
        files.kept_end = before;
    }
    std::memcpy(files.kept.data() + files.kept_end, area, taken);
    files.kept_end += taken;
}

}  // namespace

ssize_t parts::write_file_output(void* sink, std::string_view data, int& error) noexcept {
    // errno is 0 here: the core clears it before each write.
    auto* const out = static_cast<std::FILE*>(sink);
    const bool locked = lock_file(out);
    const ssize_t n = write_to(out, data);
    // An unbuffered FILE may say it wrote all that failed: its error
    // indicator, clear when the call began, tells.
    const bool failed = n <= 0 || has_error(out);
    unlock_file(out, locked);
    if (failed) {
        error = errno != 0 ? errno : EIO;
        return -1;
    }
    return n;
}

bool parts::flush_file_output(void* sink, int& error) noexcept {
    auto* const out = static_cast<std::FILE*>(sink);
    errno = 0;
    const bool locked = lock_file(out);
    const bool flushed = flush_file(out);
    unlock_file(out, locked);
    if (!flushed) {
        error = errno != 0 ? errno : EIO;
    }
    return flushed;
}

namespace {

// Flushes the output before a read that may wait, whatever was written to
// it, the caller's own text too.
bool flush_output(file_pair& files) {
    if (!files.out->flush(files.out->sink, files.write_error)) {
        return false;
    }
    files.wrote = false;
    return true;
}

ssize_t read_file(void* source, std::span<char> buffer) noexcept {
    file_pair& files = *static_cast<file_pair*>(source);
    if (const std::size_t n = take_at_hand(files, buffer); n > 0) {
        files.back_if_unflushed += n;
        return static_cast<ssize_t>(n);
    }
    // Flushed first: where that fails, the area, still in place, is handed back.
    if (!flush_output(files)) {
        errno = EIO;  // not to be tried again: the outcome says files.write_error
        return -1;
    }
    keep(files, files.core_in->to_hand_back);
    for (;;) {
        errno = 0;
        const int c = refill_file(files.in);
        if (c != EOF) {
            buffer[0] = static_cast<char>(c);
            files.last = buffer[0];
            files.from_area = 1;
            return static_cast<ssize_t>(1 + take_at_hand(files, buffer.subspan(1)));
        }
        if (!has_error(files.in)) {
            return 0;
        }
        // A signal, or a non-blocking descriptor with nothing yet: the
        // error indicator this set is no error of the FILE's.
        const int error = errno;
        if (error == EINTR || ((error == EAGAIN || error == EWOULDBLOCK) &&
                               wait_for(descriptor_of(files.in), POLLIN))) {
            std::clearerr(files.in);
            continue;
        }
        // errno is the read's, or else the failed wait's; the outcome says
        // it, and the core is told EIO, which has it read no more.
        files.read_error = errno != 0 ? errno : EIO;
        errno = EIO;  // the outcome says files.read_error
        return -1;
    }
}

ssize_t write_file(void* sink, std::string_view data) noexcept {
    file_pair& files = *static_cast<file_pair*>(sink);
    if (!files.wrote) {
        files.wrote = true;
        files.back_if_unflushed = files.core_in->to_hand_back;
    }
    const ssize_t n = files.out->write(files.out->sink, data, files.write_error);
    if (n < 0) {
        // What was dropped cannot be written again: no retry, whatever the
        // errno, which the outcome says.
        errno = EIO;
    }
    return n;
}

// Hands back to `in` what the core hands back: the bytes still in the area
// by moving the read pointer back, the earlier ones with ungetc(), the last
// first. Where they are more than the bound, or ungetc() refuses one, none
// of them is: a part would read as another number.
void hand_back(file_pair& files, std::uint64_t count) {
    const std::size_t kept = files.kept_end - files.kept_begin;
    if (count > hand_back_bound || count > files.from_area + kept) {
        return;
    }
    const auto total = static_cast<std::size_t>(count);
    const std::size_t from_area = std::min(total, files.from_area);
    put_back_to_area(files, from_area);
    for (std::size_t i = 0; i < total - from_area; ++i) {
        const char c = files.kept[files.kept_end - 1 - i];
        if (std::ungetc(static_cast<unsigned char>(c), files.in) == EOF) {
            for (std::size_t again = 0; again < from_area + i; ++again) {
                static_cast<void>(getc_unlocked(files.in));
            }
            return;
        }
    }
}

// The dialogue on `file_in`, which the caller has locked. Not
// inlined: a call whose number is at hand needs none of its stack.
[[gnu::noinline]] parts::file_read converse_on(std::FILE* file_in, const parts::output_side& out,
                                               std::int32_t lower, std::int32_t upper,
                                               std::string_view prompt, bool built_in) {
    // errno is the caller's: this part of the call alone touches it.
    const int errno_before = errno;
    file_pair files;
    files.in = file_in;
    files.out = &out;
    // Not cleared: the core writes a byte here before it reads it.
    std::array<char, chunk + 1> buffer;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    reader_input in;
    files.core_in = &in;
    read_result result = parts::run_core(&files, read_file, write_file, buffer, in, lower, upper,
                                         built_in ? nullptr : &prompt);
    // Every prompt is out by the return; a write that failed is the outcome,
    // unless a read failed first. After a failed write or flush nothing is
    // flushed again: the C library dropped what the FILE held, and a flush
    // of nothing would go well and hide what the lost prompts asked for.
    if (files.wrote && files.write_error == 0) {
        static_cast<void>(flush_output(files));
    }
    // A failed write or flush lost what the FILE held since the last flush
    // that went well, which the prompts written since asked for.
    const std::uint64_t back = files.write_error != 0
                                   ? std::max(in.to_hand_back, files.back_if_unflushed)
                                   : in.to_hand_back;
    hand_back(files, back);
    if (files.read_error != 0) {
        result = read_result{read_failure{outcome::read_error, files.read_error}};
    } else if (files.write_error != 0) {
        result = read_result{read_failure{outcome::write_failed, files.write_error}};
    }
    errno = errno_before;
    // An accepted number's last digit lies right behind the read pointer
    // where the bytes after it are all in the area.
    return {.result = result,
            .at_the_end = in.ended && in.error == 0,
            .last_digit_in_place = read_in_place && result.has_value() && back < files.from_area};
}

// The call on `file_in`, which the caller has locked.
parts::file_read on_locked_file(std::FILE* file_in, const parts::output_side& out,
                                std::int32_t lower, std::int32_t upper, std::string_view prompt,
                                bool built_in) {
    // A wide-oriented FILE's bytes are not the characters it holds.
    if (wide_oriented(file_in) || (out.file != nullptr && wide_oriented(out.file))) {
        return {.result = parts::refusal, .at_the_end = false, .last_digit_in_place = false};
    }
    if (has_error(file_in)) {
        return {.result = read_result{read_failure{outcome::read_error, EIO}},
                .at_the_end = false,
                .last_digit_in_place = false};
    }
    // As an istream at its end: not read, and no prompt.
    if (at_its_end(file_in)) {
        return {.result = read_result{read_failure{outcome::end_of_input, 0}},
                .at_the_end = true,
                .last_digit_in_place = false};
    }
    if (out.file != nullptr && output_has_error(out.file)) {
        return {.result = read_result{read_failure{outcome::write_failed, EIO}},
                .at_the_end = false,
                .last_digit_in_place = false};
    }
    return converse_on(file_in, out, lower, upper, prompt, built_in);
}

parts::file_read on_file(std::FILE* file_in, const parts::output_side& out, std::int32_t lower,
                         std::int32_t upper, std::string_view prompt, bool built_in) noexcept {
    const bool locked = lock_file(file_in);
    const parts::file_read read = on_locked_file(file_in, out, lower, upper, prompt, built_in);
    unlock_file(file_in, locked);
    return read;
}

// The dialogue on two FILEs. Not inlined: a call whose number is at hand
// needs none of its set-up.
[[gnu::noinline]] read_result on_file_pair(std::FILE* file_in, std::FILE* file_out,
                                           std::int32_t lower, std::int32_t upper,
                                           std::string_view prompt, bool built_in) noexcept {
    return on_file(file_in, parts::file_output(file_out), lower, upper, prompt, built_in).result;
}

// The number at hand in the buffer of `in`, taken; see parts::number_in_file().
[[gnu::always_inline]] inline std::optional<parts::number_taken> number_at_hand_in(
    std::FILE* in, std::FILE* out, std::int32_t lower, std::int32_t upper) {
#ifdef PARITY_FILE_IN_PLACE
    // A FILE that another thread may reach, or whose state the dialogue
    // would answer for, goes the whole way. One at its end has nothing at
    // hand: only ungetc() puts bytes back, and it clears the end.
    if (needs_a_lock(in) || wide_oriented(in) || (in->_flags & file_error_seen) != 0 ||
        (out != nullptr &&
         (needs_a_lock(out) || wide_oriented(out) || (out->_flags & file_error_seen) != 0))) {
        return std::nullopt;
    }
    const std::optional<parts::number_taken> at_hand = parts::number_at_hand(
        {in->_IO_read_ptr, static_cast<std::size_t>(in->_IO_read_end - in->_IO_read_ptr)}, lower,
        upper);
    if (at_hand) {
        in->_IO_read_ptr += at_hand->taken;
    }
    return at_hand;
#else
    static_cast<void>(in);
    static_cast<void>(out);
    static_cast<void>(lower);
    static_cast<void>(upper);
    return std::nullopt;
#endif
}

read_result on_files(std::FILE* file_in, std::FILE* file_out, std::int32_t lower,
                     std::int32_t upper, std::string_view prompt, bool built_in) noexcept {
    if (lower > upper || file_in == nullptr || file_out == nullptr) {
        return parts::refusal;
    }
    // Many calls in a row, each with no prompt: the number at hand is taken
    // without the dialogue's set-up.
    if (!built_in && prompt.empty()) {
        if (const std::optional<parts::number_taken> at_hand =
                number_at_hand_in(file_in, file_out, lower, upper)) {
            return read_result{at_hand->number};
        }
    }
    return on_file_pair(file_in, file_out, lower, upper, prompt, built_in);
}

}  // namespace

namespace parts {

file_read read_from_file(std::FILE* in, const output_side& out, std::int32_t lower,
                         std::int32_t upper, const std::string_view* prompt) noexcept {
    return on_file(in, out, lower, upper, prompt != nullptr ? *prompt : std::string_view{},
                   prompt == nullptr);
}

std::optional<number_taken> number_in_file(std::FILE* in, std::FILE* out, std::int32_t lower,
                                           std::int32_t upper) noexcept {
    return number_at_hand_in(in, out, lower, upper);
}

read_failure unusable_output(std::FILE* out) noexcept {
    if (wide_oriented(out)) {
        return refusal.error();
    }
    if (output_has_error(out)) {
        return {outcome::write_failed, EIO};
    }
    return {outcome::number, 0};
}

void set_end_of_file([[maybe_unused]] std::FILE* file) noexcept {
#ifdef PARITY_FILE_IN_PLACE
    file->_flags |= file_end_seen;
#endif
}

}  // namespace parts

read_result read_bounded_int(std::FILE* in, std::FILE* out, std::int32_t lower,
                             std::int32_t upper) {
    return on_files(in, out, lower, upper, {}, true);
}

read_result read_bounded_int(std::FILE* in, std::FILE* out, std::int32_t lower, std::int32_t upper,
                             std::string_view prompt) {
    return on_files(in, out, lower, upper, prompt, false);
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
        return in_c(parity::on_files(in, out, lower, upper, {}, true), number);
    }
    // No prompt, as in many calls in a row: a branch of its own, which keeps
    // no text in hand.
    if (*prompt == '\0') {
        return in_c(parity::on_files(in, out, lower, upper, {}, false), number);
    }
    return in_c(parity::on_files(in, out, lower, upper, prompt, false), number);
}
