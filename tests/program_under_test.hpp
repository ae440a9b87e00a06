#pragma once

// The built program that a suite runs, the prompt it writes, and the lines
// it writes on standard error.

#include <string>

#include "prompt_text.hpp"

namespace parity::tests {

inline const std::string parity = PARITY_EXE;
inline const std::string prompt = prompts(1);

// The line on standard error for input that could not be read, or output
// that could not be written, for the reason given (strerror's words).
inline std::string read_error(const std::string& reason) {
    return "parity: read error: " + reason + "\n";
}
inline std::string write_error(const std::string& reason) {
    return "parity: write error: " + reason + "\n";
}
inline const std::string pipe_gone = write_error("Broken pipe");

}  // namespace parity::tests
