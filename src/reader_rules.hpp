#pragma once

// What the core decides and the adapters, which look at a number before
// it runs, decide alike: the refusal of a misuse, which bytes are white
// space, and a digit's value. Not installed.

#include <array>
#include <cerrno>
#include <cstdint>
#include <string_view>

#include <parity/reader_core.hpp>

// Hidden from the shared library's users, who reach the reader only
// through the public headers.
#pragma GCC visibility push(hidden)
namespace parity::parts {

// A caller's error, found before anything was read or written.
inline constexpr read_result refusal{read_failure{outcome::refused, EINVAL}};

// White space as "%d" skips it in the C locale: the blank and \t \n \v \f \r.
// A table costs one load a byte where two ranges would cost two tests.
inline constexpr std::array<bool, 256> space_table = [] {
    std::array<bool, 256> table{};
    for (const char c : std::string_view(" \t\n\v\f\r")) {
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}();

inline bool is_space(char c) { return space_table[static_cast<unsigned char>(c)]; }

// A decimal digit's value, above 9 for any other byte; as wide as the
// magnitude it is added to, so that adding needs no widening.
inline std::uint64_t digit_value(char c) {
    return std::uint64_t{static_cast<unsigned char>(c)} - '0';
}

}  // namespace parity::parts
#pragma GCC visibility pop
