#pragma once

#include "Setup/XdgDefaults.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace qg {

// Runs a desktop helper program (found on PATH, no shell) and waits at most `limit`
// for it; one that runs longer is killed and reported as not finished. Any thread.
HelperResult runHelper(const std::vector<std::string>& arguments, std::chrono::milliseconds limit);

}  // namespace qg
