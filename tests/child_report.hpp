#pragma once

// What a test that runs a program says of it, on standard output, where
// CTest shows it for a failed test.

#include <string>
#include <vector>

#include "child_process.hpp"

namespace parity::tests {

// The command started (`words`), what it added to the environment, where
// the standard streams go, and the input it feeds.
void report_start(const std::vector<std::string>& words, const run_options& options, bool terminal);

// How the child ended (its raw waitpid() status), and, where the test
// gathered them, what came out.
void report_end(int raw, const std::string* out, const std::string* err, bool timed_out);

}  // namespace parity::tests
