#include "Context/RunningProfiles.hpp"

#include "Context/ProcessTree.hpp"

#include <unistd.h>

#include <charconv>
#include <utility>
#include <vector>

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

namespace {

// The profiles of a Chromium-family browser that `front`, its main process, has loaded: it
// keeps files open in the folder of each (its history, cookies and storage databases), and
// in none of a profile it never opened. Nothing where its open files cannot be read or none
// lies in a profile's folder.
std::optional<std::set<std::string>> chromiumProfiles(const CatalogBrowser& browser, pid_t front) {
    // The links name files by their real paths.
    std::vector<std::pair<std::string, std::string>> folders;
    for (const auto& profile : browser.profiles) {
        std::error_code unresolved;
        const std::string folder = fs::weakly_canonical(profile.path, unresolved).string();
        if (!unresolved && !folder.empty()) folders.emplace_back(folder + "/", profile.id);
    }
    std::error_code error;
    std::set<std::string> running;
    fs::directory_iterator files("/proc/" + std::to_string(front) + "/fd", error);
    for (; !error && files != fs::directory_iterator(); files.increment(error)) {
        std::error_code unread;
        const std::string open = fs::read_symlink(files->path(), unread).string();
        if (unread) continue;
        for (const auto& [folder, id] : folders)
            if (open.starts_with(folder)) running.insert(id);
    }
    if (running.empty()) return std::nullopt;
    return running;
}

}  // namespace

std::optional<std::set<std::string>> RunningProfiles::of(const CatalogBrowser& browser, pid_t front) {
    if (front <= 0) return std::nullopt;
    if (browser.definition.family == BrowserFamily::chromium) return chromiumProfiles(browser, front);
    if (browser.definition.family != BrowserFamily::firefox) return std::nullopt;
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
