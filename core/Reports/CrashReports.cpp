/*
 * Picks crash report files out of one folder by name, extension and modification time. find does
 * the filtering and sorts by file name, while newest just cuts from the front, so it depends on
 * that order. Errors shorten or empty the list instead of throwing.
 */
#include "Reports/CrashReports.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace qg::CrashReports {

namespace fs = std::filesystem;

std::filesystem::path directory(const QuillgatePaths& paths) { return paths.crashes(); }

namespace {
bool isOurs(const std::string& name) {
    constexpr std::array<std::string_view, 3> prefixes{"Quillgate-", "Quillgate_", "QuillgateShare"};
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view prefix) { return name.rfind(prefix, 0) == 0; });
}

std::optional<Timestamp> modified(const fs::path& file) {
    struct stat info {};
    // lstat does not follow symbolic links, so a link counts with its own modification time, not
    // its target's.
    if (::lstat(file.c_str(), &info) != 0) return std::nullopt;
    return Timestamp(std::chrono::duration_cast<Timestamp::duration>(std::chrono::seconds(info.st_mtim.tv_sec) +
                                                                     std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}
}  // namespace

std::vector<fs::path> find(const fs::path& folder, Timestamp since) {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return found;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        const std::string extension = path.extension().string();
        if (extension != ".ips" && extension != ".crash") continue;
        if (!isOurs(path.filename().string())) continue;
        auto time = modified(path);
        // A file that disappears after being listed has no time and is skipped. A time equal to
        // `since` is excluded too.
        if (!time || *time <= since) continue;
        found.push_back(path);
    }
    // Directory order is unspecified, so newest needs this sort to cut the right end.
    std::stable_sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    return found;
}

std::vector<fs::path> newest(std::vector<fs::path> found) {
    // With five files and a limit of three, the first two go. The size check keeps the subtraction
    // from reaching before the beginning.
    if (found.size() > offerLimit) found.erase(found.begin(), found.end() - offerLimit);
    return found;
}

}  // namespace qg::CrashReports
