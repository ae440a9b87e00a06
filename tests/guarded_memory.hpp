#pragma once

// Memory between two pages that fault when touched, so that a read or a
// write one byte outside a span placed against either of them ends the test
// with SIGSEGV, in every build, with or without the sanitizers.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <stdexcept>

namespace parity::tests {

class guarded_memory {
  public:
    explicit guarded_memory(std::size_t size)
        : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))),
          inner_((size + page_ - 1) / page_ * page_),
          whole_(mmap(nullptr, inner_ + 2 * page_, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {
        if (whole_ == MAP_FAILED) {
            throw std::runtime_error("mmap failed");
        }
        start_ = static_cast<char*>(whole_) + page_;
        if (mprotect(whole_, page_, PROT_NONE) != 0 ||
            mprotect(start_ + inner_, page_, PROT_NONE) != 0) {
            throw std::runtime_error("mprotect failed");
        }
    }
    ~guarded_memory() { munmap(whole_, inner_ + 2 * page_); }
    guarded_memory(const guarded_memory&) = delete;
    guarded_memory& operator=(const guarded_memory&) = delete;

    // `size` bytes right after the page before them, filled with `fill`.
    std::span<char> at_start(std::size_t size, char fill = 'g') {
        return filled(start_, size, fill);
    }

    // `size` bytes right before the page after them, filled with `fill`.
    std::span<char> at_end(std::size_t size, char fill = 'g') {
        return filled(start_ + inner_ - size, size, fill);
    }

  private:
    std::span<char> filled(char* at, std::size_t size, char fill) const {
        if (size > inner_) {
            throw std::length_error("larger than the guarded memory");
        }
        const std::span<char> span(at, size);
        std::fill(span.begin(), span.end(), fill);
        return span;
    }

    std::size_t page_;
    std::size_t inner_;
    void* whole_;
    char* start_ = nullptr;
};

}  // namespace parity::tests
