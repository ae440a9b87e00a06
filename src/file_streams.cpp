// The dialogue on C stdio FILE streams, over the core, for C++ (namespace
// parity) and for C (parity/reader.h). A FILE is read one character at a
// time, the last few kept, so that what the core hands back can go back
// with ungetc(). Built without exceptions, as the core is, and using nothing
// of the C++ runtime's library: a C program links it from the static
// library with the C library alone.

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

// The core's input buffer: one byte a read, and its sentinel.
constexpr std::size_t one_character = 2;

// The bytes a read function last delivered, kept to be given back.
constexpr std::size_t kept_bytes = 64;

// What the callbacks on FILE streams share.
struct file_pair {
    std::FILE* in;
    std::FILE* out;
    std::array<char, kept_bytes> kept{};
    std::uint64_t delivered = 0;
};

ssize_t read_file(void* source, std::span<char> buffer) noexcept {
    file_pair& files = *static_cast<file_pair*>(source);
    const int c = std::getc(files.in);
    if (c == EOF) {
        return std::ferror(files.in) != 0 ? parts::call_failed() : 0;
    }
    buffer[0] = static_cast<char>(c);
    files.kept[files.delivered++ % kept_bytes] = buffer[0];
    return 1;
}

ssize_t write_file(void* sink, std::string_view data) noexcept {
    const file_pair& files = *static_cast<const file_pair*>(sink);
    const std::size_t n = std::fwrite(data.data(), 1, data.size(), files.out);
    // A FILE cannot say whether input is at hand: flushed before every wait.
    // An unbuffered one may say it wrote all that failed: its error
    // indicator, clear when the call began, tells.
    if (n == 0 || (n == data.size() && std::fflush(files.out) != 0) ||
        std::ferror(files.out) != 0) {
        return parts::call_failed();
    }
    return static_cast<ssize_t>(n);
}

read_result on_files(std::FILE* file_in, std::FILE* file_out, std::int32_t lower,
                     std::int32_t upper, const std::string_view* prompt) noexcept {
    if (lower > upper || file_in == nullptr || file_out == nullptr) {
        return parts::refusal;
    }
    if (std::ferror(file_in) != 0) {
        return read_result{read_failure{outcome::read_error, EIO}};
    }
    // As an istream at its end: not read, and no prompt.
    if (std::feof(file_in) != 0) {
        return read_result{read_failure{outcome::end_of_input, 0}};
    }
    if (std::ferror(file_out) != 0) {
        return read_result{read_failure{outcome::write_failed, EIO}};
    }
    file_pair files{.in = file_in, .out = file_out};
    std::array<char, one_character> buffer{};
    reader_input in;
    const read_result result =
        parts::run_core(&files, read_file, write_file, buffer, in, lower, upper, prompt);
    // The last bytes go back, the last first, while ungetc() takes them; one
    // always goes back.
    const std::uint64_t count =
        std::min({in.to_hand_back, files.delivered, std::uint64_t{kept_bytes}});
    for (std::uint64_t i = 0; i < count; ++i) {
        const char c = files.kept[(files.delivered - 1 - i) % kept_bytes];
        if (std::ungetc(static_cast<unsigned char>(c), file_in) == EOF) {
            break;
        }
    }
    return result;
}

}  // namespace

read_result read_bounded_int(std::FILE* in, std::FILE* out, std::int32_t lower,
                             std::int32_t upper) {
    return on_files(in, out, lower, upper, nullptr);
}

read_result read_bounded_int(std::FILE* in, std::FILE* out, std::int32_t lower, std::int32_t upper,
                             std::string_view prompt) {
    return on_files(in, out, lower, upper, &prompt);
}

}  // namespace parity

// C's outcomes are C++'s, value for value.
static_assert(std::is_same_v<std::underlying_type_t<parity::outcome>, std::uint8_t>);
static_assert(PARITY_NUMBER == static_cast<int>(parity::outcome::number));
static_assert(PARITY_END_OF_INPUT == static_cast<int>(parity::outcome::end_of_input));
static_assert(PARITY_READ_ERROR == static_cast<int>(parity::outcome::read_error));
static_assert(PARITY_WRITE_FAILED == static_cast<int>(parity::outcome::write_failed));
static_assert(PARITY_REFUSED == static_cast<int>(parity::outcome::refused));

extern "C" parity_outcome parity_read_bounded_int(std::FILE* in, std::FILE* out, std::int32_t lower,
                                                  std::int32_t upper, const char* prompt,
                                                  std::int32_t* number) noexcept {
    // errno is the outcome's, where it has one; else it stays as it was.
    const int errno_before = errno;
    const std::string_view text = prompt != nullptr ? std::string_view(prompt) : std::string_view();
    const parity::read_result result =
        parity::on_files(in, out, lower, upper, prompt != nullptr ? &text : nullptr);
    if (result) {
        if (number != nullptr) {
            *number = *result;
        }
        errno = errno_before;
        return PARITY_NUMBER;
    }
    const parity::read_failure why = result.error();
    errno =
        why.what == parity::outcome::end_of_input ? errno_before : (why.code != 0 ? why.code : EIO);
    return static_cast<parity_outcome>(why.what);
}
