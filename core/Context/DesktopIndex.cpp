#include "Context/DesktopIndex.hpp"

#include "Catalog/DesktopEntries.hpp"
#include "Settings/QuillgatePaths.hpp"
#include "Support/Unicode.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <functional>

namespace qg {

namespace fs = std::filesystem;

DesktopIndex::DesktopIndex(std::vector<DesktopEntry> entries) : entries_(std::move(entries)) {
    for (size_t i = 0; i < entries_.size(); ++i) {
        byID_.emplace(entries_[i].id, i);
        const std::string path = program(entries_[i]);
        programFiles_.push_back(path.find('/') == std::string::npos ? std::nullopt : fileID(path));
    }
}

std::optional<DesktopIndex::FileID> DesktopIndex::fileID(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileID{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

DesktopIndex DesktopIndex::load(const std::vector<fs::path>& applicationFolders) {
    return DesktopIndex(DesktopEntries::load(applicationFolders));
}

std::vector<fs::path> DesktopIndex::applicationFolders() {
    return DesktopEntries::applicationDirectories(QuillgatePaths::home(), QuillgatePaths::environment());
}

const DesktopEntry* DesktopIndex::find(const std::string& id) const {
    auto it = byID_.find(id);
    return it == byID_.end() ? nullptr : &entries_[it->second];
}

std::string DesktopIndex::program(const DesktopEntry& entry) {
    const auto& exec = entry.exec;
    size_t i = 0;
    if (i < exec.size() && ProcessTree::baseName(exec[i]) == "env") {
        ++i;
        while (i < exec.size() && (exec[i].find('=') != std::string::npos || exec[i].rfind("-", 0) == 0)) {
            // Options with a separate value: -u NAME, -C FOLDER and their long forms.
            const auto& option = exec[i];
            bool takesValue = option == "-u" || option == "-C" || option == "--unset" || option == "--chdir";
            i += takesValue ? 2 : 1;
        }
    }
    return i < exec.size() ? exec[i] : std::string();
}

const DesktopEntry* DesktopIndex::entryForProcess(const ProcessInfo& process) const {
    auto names = process.programNames();
    std::vector<std::string> paths;
    if (!process.executable.empty()) paths.push_back(process.executable);
    if (!process.argv.empty() && !process.argv[0].empty() && process.argv[0][0] == '/')
        paths.push_back(process.argv[0]);
    if (!process.argv.empty() && ProcessTree::isInterpreter(ProcessTree::baseName(process.argv[0])))
        for (size_t i = 1; i < process.argv.size(); ++i)
            if (!process.argv[i].empty() && process.argv[i][0] == '/') {
                paths.push_back(process.argv[i]);
                break;
            }

    std::vector<FileID> files;
    for (const auto& path : paths)
        if (auto id = fileID(path)) files.push_back(*id);
    auto exact = [&](size_t at) {
        const std::string program = DesktopIndex::program(entries_[at]);
        if (program.find('/') == std::string::npos) return false;
        if (std::find(paths.begin(), paths.end(), program) != paths.end()) return true;
        const auto& file = programFiles_[at];
        return file && std::find(files.begin(), files.end(), *file) != files.end();
    };
    // By file name: a bare program name, or a launcher script that execs the real
    // program under the same name (/usr/bin/chromium -> /usr/lib/chromium/chromium).
    auto byName = [&](size_t at) {
        const std::string program = DesktopIndex::program(entries_[at]);
        return !program.empty() && std::find(names.begin(), names.end(), ProcessTree::baseName(program)) != names.end();
    };
    const std::function<bool(size_t)> rules[] = {exact, byName};
    for (const auto& rule : rules)
        for (bool hidden : {false, true})
            for (size_t at = 0; at < entries_.size(); ++at)
                if (entries_[at].hidden == hidden && rule(at)) return &entries_[at];
    return nullptr;
}

const DesktopEntry* DesktopIndex::entryForAppID(std::string_view appID) const {
    constexpr std::string_view suffix = ".desktop";
    if (appID.size() > suffix.size() && appID.substr(appID.size() - suffix.size()) == suffix)
        appID.remove_suffix(suffix.size());
    if (appID.empty()) return nullptr;
    if (const DesktopEntry* exact = find(std::string(appID))) return exact;
    const std::string lower = Unicode::asciiLower(appID);
    for (bool hidden : {false, true})
        for (const auto& entry : entries_)
            if (entry.hidden == hidden && (Unicode::asciiLower(entry.id) == lower ||
                                           Unicode::asciiLower(ProcessTree::baseName(program(entry))) == lower))
                return &entry;
    return nullptr;
}

DesktopIndexCache::DesktopIndexCache(std::vector<fs::path> folders) : folders_(std::move(folders)) {}

std::vector<fs::file_time_type> DesktopIndexCache::readStamps() const {
    std::vector<fs::file_time_type> stamps;
    for (const auto& folder : folders_) {
        std::error_code ec;
        auto stamp = fs::last_write_time(folder, ec);
        stamps.push_back(ec ? fs::file_time_type::min() : stamp);
    }
    return stamps;
}

const DesktopIndex& DesktopIndexCache::current() {
    auto stamps = readStamps();
    if (!loaded_ || stamps != stamps_) {
        index_ = DesktopIndex::load(folders_);
        stamps_ = std::move(stamps);
        loaded_ = true;
    }
    return index_;
}

}  // namespace qg
