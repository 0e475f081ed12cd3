#pragma once

// Tests that use a program of the system (Xvfb, dbus-daemon, chromium, xdg-mime…) skip
// where it is not installed. A run that must use them all (CI) sets QG_REQUIRE_TOOLS to
// anything but "" or "0": there a missing program fails the test instead, so that a
// machine without it cannot pass for one that ran everything.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace qgtest {

inline bool toolsRequired() {
    const char* value = std::getenv("QG_REQUIRE_TOOLS");
    return value && *value && std::string_view(value) != "0";
}

// Whether `tool` can be run: a path as it is, a bare name on the search path the way
// execvp looks for it.
inline bool toolInstalled(const std::string& tool) {
    if (tool.find('/') != std::string::npos) return ::access(tool.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (true) {
        const auto colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        std::string candidate(folder.empty() ? std::string_view(".") : folder);
        candidate += '/';
        candidate += tool;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

// "TOOL is not installed", saying so when every tool is required.
inline std::string notInstalled(const std::string& tool) {
    std::string text = tool;
    text += " is not installed";
    if (toolsRequired()) text += " (QG_REQUIRE_TOOLS is set)";
    return text;
}

// For helpers that start a tool: a missing one is a failure of the test where every tool
// is required, and left to the test's own checks otherwise.
inline void reportIfMissing(const std::string& tool) {
    if (toolsRequired() && !toolInstalled(tool)) ADD_FAILURE() << notInstalled(tool);
}

}  // namespace qgtest

// Ends the test unless `tool` (a path, or a name on the search path) is installed:
// skipped, or failed where QG_REQUIRE_TOOLS asks for every tool. In a test body or SetUp.
#define QG_REQUIRE_TOOL(tool)                                                          \
    do {                                                                               \
        const std::string qgTool = (tool);                                             \
        if (::qgtest::toolInstalled(qgTool)) break;                                    \
        if (::qgtest::toolsRequired()) GTEST_FAIL() << ::qgtest::notInstalled(qgTool); \
        GTEST_SKIP() << ::qgtest::notInstalled(qgTool);                                \
    } while (false)
