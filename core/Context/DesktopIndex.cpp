#include "Context/DesktopIndex.hpp"

#include "Catalog/DesktopEntries.hpp"
#include "Settings/QuillgatePaths.hpp"
#include "Support/Unicode.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <set>
#include <tuple>

namespace qg {

namespace fs = std::filesystem;

DesktopIndex::DesktopIndex(std::vector<DesktopEntry> entries, std::optional<std::string> currentDesktops)
    : entries_(std::move(entries)) {
    if (currentDesktops) {
        currentDesktops_ = std::move(*currentDesktops);
    } else if (const char* current = std::getenv("XDG_CURRENT_DESKTOP")) {
        currentDesktops_ = current;
    }
    for (size_t i = 0; i < entries_.size(); ++i) {
        byID_.emplace(entries_[i].id, i);
        const std::string path = program(entries_[i]);
        programFiles_.push_back(path.find('/') == std::string::npos ? std::nullopt : fileID(path));
        lowerIDs_.push_back(Unicode::asciiLower(entries_[i].id));
        lowerPrograms_.push_back(Unicode::asciiLower(ProcessTree::baseName(path)));
        lowerStartupClasses_.push_back(Unicode::asciiLower(entries_[i].startupWMClass));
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

namespace {
// Where an entry's program is in its Exec ("env NAME=value ..." skipped); the Exec's
// size when there is none.
size_t programAt(const std::vector<std::string>& exec) {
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
    return std::min(i, exec.size());
}

// An app id or WM_CLASS without a trailing ".desktop", in lower case.
std::string windowName(std::string_view name) {
    constexpr std::string_view suffix = ".desktop";
    if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix)
        name.remove_suffix(suffix.size());
    return Unicode::asciiLower(name);
}
}  // namespace

std::string DesktopIndex::program(const DesktopEntry& entry) {
    const size_t at = programAt(entry.exec);
    return at < entry.exec.size() ? entry.exec[at] : std::string();
}

std::vector<std::string> DesktopIndex::options(const DesktopEntry& entry) {
    const size_t at = programAt(entry.exec);
    return at < entry.exec.size() ? std::vector<std::string>(entry.exec.begin() + at + 1, entry.exec.end())
                                  : std::vector<std::string>{};
}

DesktopIndex::WindowNames::WindowNames(const WindowClass& window)
    : appID(windowName(window.applicationID)), className(windowName(window.className)),
      instance(windowName(window.instance)) {}

int DesktopIndex::windowFit(size_t at, const WindowNames& window) const {
    const std::string& id = lowerIDs_[at];
    if (!window.appID.empty() && window.appID == id) return 3;
    auto isClass = [&](std::string_view name) {
        return !name.empty() && (name == window.className || name == window.instance);
    };
    // An XWayland window's app id is its class.
    const std::string& startupClass = lowerStartupClasses_[at];
    if (isClass(startupClass) || (!startupClass.empty() && startupClass == window.appID)) return 2;
    // Reverse-domain ids name the program last: org.xfce.mousepad's windows are of class "mousepad".
    const auto dot = id.rfind('.');
    if (isClass(id) || (dot != std::string::npos && isClass(std::string_view(id).substr(dot + 1)))) return 1;
    return 0;
}

const DesktopEntry* DesktopIndex::best(const std::vector<std::pair<size_t, int>>& candidates, const WindowClass& window,
                                       const ProcessInfo* process) const {
    // Higher is better in each place; an earlier entry wins a tie.
    using Rank = std::tuple<int, int, int, bool>;
    const WindowNames names(window);
    auto rank = [&](size_t at, int match) {
        const DesktopEntry& entry = entries_[at];
        const auto own = options(entry);
        int fit = 1;  // no options of its own
        if (!own.empty()) {
            const bool given = process && std::all_of(own.begin(), own.end(), [&](const std::string& option) {
                                   return std::find(process->argv.begin() + std::min<size_t>(1, process->argv.size()),
                                                    process->argv.end(), option) != process->argv.end();
                               });
            fit = given ? 2 : 0;
        }
        return Rank{windowFit(at, names), match, fit, entry.shownOn(currentDesktops_)};
    };
    const DesktopEntry* chosen = nullptr;
    Rank top{};
    for (const auto& [at, match] : candidates) {
        const Rank r = rank(at, match);
        if (!chosen || r > top) {
            chosen = &entries_[at];
            top = r;
        }
    }
    return chosen;
}

const DesktopEntry* DesktopIndex::entryForProcess(const ProcessInfo& process, const WindowClass& window) const {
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
    std::vector<std::pair<size_t, int>> candidates;
    for (size_t at = 0; at < entries_.size(); ++at) {
        if (exact(at))
            candidates.emplace_back(at, 1);
        else if (byName(at))
            candidates.emplace_back(at, 0);
    }
    return best(candidates, window, &process);
}

const DesktopEntry* DesktopIndex::entryForWindow(const WindowClass& window) const {
    if (window.empty()) return nullptr;
    const WindowNames names(window);
    std::vector<std::pair<size_t, int>> candidates;
    for (size_t at = 0; at < entries_.size(); ++at) {
        const std::string& program = lowerPrograms_[at];
        const bool byProgram =
            !program.empty() && (program == names.appID || program == names.className || program == names.instance);
        if (byProgram || windowFit(at, names) > 0) candidates.emplace_back(at, 0);
    }
    return best(candidates, window, nullptr);
}

// What the watcher's thread tells the cache: that the index is to be read again.
struct DesktopIndexCache::Watch {
    std::atomic<bool> changed{false};
    // A watched folder that stands for a folder not there yet, and the folder below it on
    // the way there: a change in it counts only once that folder is there.
    std::map<fs::path, std::vector<fs::path>> awaited;
    std::set<fs::path> direct;  // watched folders that are application folders themselves
};

namespace {

// The folder watched for `folder`: itself when it is there, else the nearest folder above
// it that is, with the folder below that on the way (empty when `folder` is there).
std::pair<fs::path, fs::path> watchedFor(const fs::path& folder) {
    std::error_code ec;
    fs::path at = folder, below;
    while (!fs::is_directory(at, ec)) {
        if (!at.has_relative_path()) return {};
        below = at;
        at = at.parent_path();
    }
    return {fs::canonical(at, ec), below};
}

}  // namespace

DesktopIndexCache::DesktopIndexCache(std::vector<fs::path> folders, DirectoryWatcher::Factory watch)
    : folders_(std::move(folders)), watch_(std::move(watch)) {}

DesktopIndexCache::~DesktopIndexCache() = default;

std::vector<fs::file_time_type> DesktopIndexCache::readStamps() const {
    std::vector<fs::file_time_type> stamps;
    for (const auto& folder : unwatched_) {
        std::error_code ec;
        auto stamp = fs::last_write_time(folder, ec);
        stamps.push_back(ec ? fs::file_time_type::min() : stamp);
    }
    return stamps;
}

const DesktopIndex& DesktopIndexCache::current() {
    if (loaded_ && !watching_->changed.load(std::memory_order_acquire)) {
        if (unwatched_.empty()) return index_;
        if (readStamps() == stamps_) return index_;
    }
    // The folders are watched again before they are read: a change while they are read
    // is not lost but reads them once more at the next call.
    watcher_.reset();
    watching_ = std::make_shared<Watch>();
    std::vector<fs::path> targets;
    std::vector<fs::path> targetOf;  // per folder: what is watched for it (empty: nothing can be)
    for (const auto& folder : folders_) {
        auto [target, below] = watchedFor(folder);
        targetOf.push_back(target);
        if (target.empty()) continue;
        if (std::find(targets.begin(), targets.end(), target) == targets.end()) targets.push_back(target);
        if (below.empty())
            watching_->direct.insert(target);
        else
            watching_->awaited[target].push_back(below);
    }
    if (watch_ && !targets.empty())
        watcher_ = watch_(targets, [watching = std::weak_ptr<Watch>(watching_)](const fs::path& folder) {
            auto watch = watching.lock();
            if (!watch) return;
            auto it = watch->awaited.find(folder);
            if (it != watch->awaited.end()) {
                // A folder on the way to one that is not there: only a folder of that way
                // coming counts (the folder above, ~/.local/share say, changes often).
                std::error_code ec;
                bool came = false;
                for (const auto& below : it->second) came = came || fs::is_directory(below, ec);
                // A folder that is itself one of the application folders counts as well.
                if (!came && !watch->direct.count(folder)) return;
            }
            watch->changed.store(true, std::memory_order_release);
        });
    unwatched_.clear();
    const auto& watched = watcher_ ? watcher_->paths() : std::vector<fs::path>{};
    for (size_t i = 0; i < folders_.size(); ++i)
        if (targetOf[i].empty() || std::find(watched.begin(), watched.end(), targetOf[i]) == watched.end())
            unwatched_.push_back(folders_[i]);
    stamps_ = readStamps();
    index_ = DesktopIndex::load(folders_);
    loaded_ = true;
    return index_;
}

}  // namespace qg
