#include "Context/RunningProfiles.hpp"

#include "Context/ProcessTree.hpp"

#include <unistd.h>

#include <charconv>

namespace qg {

namespace fs = std::filesystem;

std::optional<pid_t> RunningProfiles::lockHolder(const fs::path& profile) {
    std::error_code error;
    const std::string target = fs::read_symlink(profile / "lock", error).string();
    const auto plus = target.rfind(":+");
    if (error || plus == std::string::npos) return std::nullopt;
    pid_t pid = 0;
    const char* end = target.data() + target.size();
    auto [at, failure] = std::from_chars(target.data() + plus + 2, end, pid);
    if (failure != std::errc() || at != end || pid <= 0) return std::nullopt;
    return pid;
}

std::optional<std::set<std::string>> RunningProfiles::of(const CatalogBrowser& browser, pid_t front) {
    if (browser.definition.family != BrowserFamily::firefox || front <= 0) return std::nullopt;
    const std::string program = ProcessTree::executable(front);
    if (program.empty()) return std::nullopt;
    const uid_t me = ::getuid();
    std::set<std::string> running;
    for (const auto& profile : browser.profiles) {
        // A lock left by a killed browser names a process that is gone, or another program
        // that was given its id since.
        const auto holder = lockHolder(profile.path);
        if (holder && ProcessTree::owner(*holder) == me && ProcessTree::executable(*holder) == program)
            running.insert(profile.id);
    }
    if (running.empty()) return std::nullopt;
    return running;
}

}  // namespace qg
