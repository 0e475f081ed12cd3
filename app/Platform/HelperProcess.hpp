#pragma once

#include "Setup/XdgDefaults.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace qg {

// Runs a desktop helper program (found on PATH, no shell) in a process group of its
// own and waits at most `limit` for it; at the limit the whole group (the helper and
// whatever it started) is ended and the helper reported as not finished. Any thread.
HelperResult runHelper(const std::vector<std::string>& arguments, std::chrono::milliseconds limit);

}  // namespace qg
