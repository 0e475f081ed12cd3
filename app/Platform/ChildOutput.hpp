#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qg {

// Runs a program (no shell, no search path) with its arguments and waits for it to
// end: its standard output, decoded as UTF-8 with invalid sequences replaced, when it
// exits with status 0; nothing when it cannot be started or fails. Its error output is
// dropped. Blocks the calling thread for as long as the program runs.
std::optional<std::string> childOutput(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace qg
