/*
 * No browser is scripted on Linux: no desktop id has a kind, and the listings are empty.
 */
#include "OpenTabs/OpenWindows.hpp"

namespace qg::OpenWindows {

std::optional<Kind> scriptedKind(std::string_view) { return std::nullopt; }

std::future<std::map<std::string, ScriptRunner::Result>> scriptedListings(const std::vector<std::string>&,
                                                                          std::chrono::milliseconds) {
    // Deferred launch needs no thread for this.
    return std::async(std::launch::deferred, [] { return std::map<std::string, ScriptRunner::Result>{}; });
}

}  // namespace qg::OpenWindows
