#pragma once

// The C++ overload on FILE streams, and under libstdc++ the overload on
// C++ streams whose buffers are synced with those FILEs (as std::cin's and
// std::cout's are), called as parity/reader.h calls the C one: the number
// stored where one came, the failure's errno in errno, so that the same rows
// run through each.

#include <cerrno>
#include <cstdint>
#include <cstdio>

#ifdef __GLIBCXX__
#include <ext/stdio_sync_filebuf.h>

#include <istream>
#include <ostream>
#endif

#include <parity/reader.h>
#include <parity/streams.hpp>

namespace parity::tests {

inline parity_outcome as_in_c(const read_result& r, std::int32_t* number, int errno_before) {
    if (r) {
        *number = *r;
    }
    errno = r.error().code != 0 ? r.error().code : errno_before;
    return static_cast<parity_outcome>(r.error().what);
}

inline parity_outcome through_the_cpp_adapter(std::FILE* in, std::FILE* out, std::int32_t lower,
                                              std::int32_t upper, const char* prompt,
                                              std::int32_t* number) {
    const int before = errno;
    return as_in_c(prompt != nullptr ? read_bounded_int(in, out, lower, upper, prompt)
                                     : read_bounded_int(in, out, lower, upper),
                   number, before);
}

#ifdef __GLIBCXX__

inline parity_outcome through_synced_streams(std::FILE* in, std::FILE* out, std::int32_t lower,
                                             std::int32_t upper, const char* prompt,
                                             std::int32_t* number) {
    if (in == nullptr || out == nullptr) {
        return through_the_cpp_adapter(in, out, lower, upper, prompt, number);
    }
    const int before = errno;
    __gnu_cxx::stdio_sync_filebuf<char> in_buffer(in);
    __gnu_cxx::stdio_sync_filebuf<char> out_buffer(out);
    std::istream is(&in_buffer);
    std::ostream os(&out_buffer);
    return as_in_c(prompt != nullptr ? read_bounded_int(is, os, lower, upper, prompt)
                                     : read_bounded_int(is, os, lower, upper),
                   number, before);
}
#endif

// A call of the reader on FILE streams, as parity/reader.h declares it, and
// each way to make one: C, C++ on the FILEs, and C++ streams synced with them.
using file_reader = parity_outcome (*)(std::FILE* in, std::FILE* out, std::int32_t lower,
                                       std::int32_t upper, const char* prompt,
                                       std::int32_t* number);

struct file_entry {
    const char* name;
    file_reader call;
};

inline const file_entry every_file_entry[] = {{"c", parity_read_bounded_int},
                                              {"cpp", through_the_cpp_adapter},
#ifdef __GLIBCXX__
                                              {"synced_stream", through_synced_streams}
#endif
};

}  // namespace parity::tests
