#pragma once

// The built program that a suite runs, and the prompt it writes.

#include <string>

#include "prompt_text.hpp"

namespace parity::tests {

inline const std::string parity = PARITY_EXE;
inline const std::string prompt = prompts(1);

}  // namespace parity::tests
