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

// `count` prompts for [lower, upper], back to back.
inline std::string prompts(std::size_t count, std::int32_t lower = 0, std::int32_t upper = 100) {
    return repeated(prompt_for(lower, upper), count);
}

}  // namespace parity::tests
