#pragma once

// What the reader library's own sources share: the refusal that the core and
// the adapters to streams return, and the run of the core that each adapter
// makes over its own read and write functions. Not installed.

#include <sys/types.h>  // ssize_t

#include <cerrno>
#include <cstdint>
#include <span>
#include <string_view>

#include <parity/reader_core.hpp>

// Hidden from the shared library's users, who reach the reader only
// through the public headers.
namespace parity::parts {

// A caller's error, found before anything was read or written.
inline constexpr read_result refusal{read_failure{outcome::refused, EINVAL}};

// -1 with an errno, for a read or write function whose call failed and may
// have set none.
[[gnu::visibility("hidden")]] ssize_t call_failed() noexcept;

// The core's dialogue over `read` and `write` on `pair` (the adapter's
// streams), with `buffer` for its input and a buffer of its own for the
// prompts, which it writes out before it returns: a write that fails then
// is the outcome, unless a read failed first. `in` is left as the core
// leaves it, for the adapter to give back what it hands back. The built-in
// prompt where `prompt` is null.
[[gnu::visibility("hidden")]] read_result run_core(void* pair, read_function read,
                                                   write_function write, std::span<char> buffer,
                                                   reader_input& in, std::int32_t lower,
                                                   std::int32_t upper,
                                                   const std::string_view* prompt) noexcept;

}  // namespace parity::parts
