#pragma once

// The C++ overload on FILE streams, called as parity/reader.h calls the C
// one: the number stored where one came, the failure's errno in errno, so
// that the same rows run through both.

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <parity/reader.h>
#include <parity/streams.hpp>

namespace parity::tests {

inline parity_outcome through_the_cpp_adapter(std::FILE* in, std::FILE* out, std::int32_t lower,
                                              std::int32_t upper, const char* prompt,
                                              std::int32_t* number) {
    const int before = errno;
    const read_result r = prompt != nullptr ? read_bounded_int(in, out, lower, upper, prompt)
                                            : read_bounded_int(in, out, lower, upper);
    if (r) {
        *number = *r;
    }
    errno = r.error().code != 0 ? r.error().code : before;
    return static_cast<parity_outcome>(r.error().what);
}

}  // namespace parity::tests
