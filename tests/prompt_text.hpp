#pragma once

// What the reader writes, for the tests and the fuzzer to expect.

#include <cstddef>
#include <cstdint>
#include <string>

namespace parity::tests {

inline std::string repeated(const std::string& text, std::size_t count) {
    std::string all;
    all.reserve(text.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
        all += text;
    }
    return all;
}

inline std::string prompt_for(std::int32_t lower, std::int32_t upper) {
    return "Provide a number x between " + std::to_string(lower) + " and " + std::to_string(upper) +
           ": ";
}

// A prompt of `size` bytes, none of them 0 and each unlike the ones beside
// it, so that a byte copied from a wrong place shows.
inline std::string distinct_bytes(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>(1 + (i * 37 + size) % 255);
    }
    return text;
}

// `count` prompts for [lower, upper], back to back.
inline std::string prompts(std::size_t count, std::int32_t lower = 0, std::int32_t upper = 100) {
    return repeated(prompt_for(lower, upper), count);
}

}  // namespace parity::tests
