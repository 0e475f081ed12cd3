#include "app/Picker/OpenWindowsLoader.hpp"

#include "Catalog/KnownLinuxBrowsers.hpp"
#include "Catalog/ProcessArguments.hpp"
#include "Context/DesktopIndex.hpp"
#include "Context/ProcessTree.hpp"
#include "Launch/ChromiumDataDirs.hpp"
#include "Launch/ChromiumLaunch.hpp"
#include "Settings/QuillgatePaths.hpp"
#include "app/Platform/DesktopPlatform.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace qg::OpenWindowsLoader {

std::optional<std::string> desktopIDOfProgram(const DesktopIndex& index, const std::string& program) {
    if (program.empty()) return std::nullopt;
    for (const auto& entry : index.entries())
        if (DesktopIndex::program(entry) == program) return entry.id;
    const std::string name = ProcessTree::baseName(program);
    for (const auto& entry : index.entries())
        if (ProcessTree::baseName(DesktopIndex::program(entry)) == name) return entry.id;
    return std::nullopt;
}

std::vector<OpenWindowsCollector::Running> runningApps() {
    return runningApps(DesktopIndex::load(DesktopIndex::applicationFolders()));
}

namespace {

// A browser the panel lists, or says it cannot list.
bool listedOrSaid(std::string_view id) {
    return OpenWindowsCollector::kind(id) || OpenWindowsCollector::unlistable(id);
}

// The file names a browser's process may go by: each browser entry's program, and what
// that program is a link to.
std::unordered_set<std::string> browserProgramNames(const DesktopIndex& index) {
    std::unordered_set<std::string> names;
    for (const auto& entry : index.entries()) {
        if (!listedOrSaid(entry.id)) continue;
        const std::string program = DesktopIndex::program(entry);
        if (program.empty()) continue;
        names.insert(ProcessTree::baseName(program));
        std::error_code error;
        if (program.find('/') != std::string::npos)
            if (auto target = std::filesystem::canonical(program, error); !error)
                names.insert(ProcessTree::baseName(target.string()));
    }
    return names;
}

// Whether the process with this executable may be one of the browsers: the executable
// or the process's short name (cut to the kernel's 15 bytes) is one of their names, or it
// runs an interpreter (the script decides). Most processes are told apart so, without
// reading their command lines.
bool mayBeBrowser(pid_t pid, const std::string& executable, const std::unordered_set<std::string>& names) {
    const std::string name = ProcessTree::baseName(executable);
    if (names.contains(name) || ProcessTree::isInterpreter(name)) return true;
    constexpr std::size_t shortNameLength = 15;
    const std::string comm = ProcessTree::shortName(pid);
    return !comm.empty() && std::any_of(names.begin(), names.end(), [&](const std::string& candidate) {
        return comm == std::string_view(candidate).substr(0, shortNameLength);
    });
}

}  // namespace

std::vector<OpenWindowsCollector::Running> runningApps(const DesktopIndex& index) {
    const uid_t me = getuid();
    const auto names = browserProgramNames(index);
    // This user's processes first: whether one is a helper depends on its parent, which
    // runs the same executable when that matters, and so is read as well.
    const std::vector<pid_t> pids = ProcessTree::all();
    std::unordered_map<pid_t, ProcessInfo> mine;
    for (pid_t pid : pids) {
        // Another user's process, or one that has ended, is left before anything is read.
        if (ProcessTree::owner(pid) != me) continue;
        // No executable to read: a kernel thread, or a process that has ended meanwhile.
        std::string executable = ProcessTree::executable(pid);
        if (executable.empty() || !mayBeBrowser(pid, executable, names)) continue;
        // A helper that names its type is left before its status is read (and so is no
        // parent that makes its children helpers: see ProcessTree::isSubprocess).
        auto arguments = ProcessArguments::arguments(pid);
        if (arguments && ProcessTree::namesType(*arguments)) continue;
        if (auto process = ProcessTree::read(pid, me, std::move(executable),
                                             std::move(arguments).value_or(std::vector<std::string>{})))
            mine.emplace(pid, std::move(*process));
    }
    std::vector<OpenWindowsCollector::Running> running;
    for (pid_t pid : pids) {
        auto found = mine.find(pid);
        if (found == mine.end() || found->second.argv.empty()) continue;
        const ProcessInfo& process = found->second;
        auto parent = mine.find(process.parent);
        if (ProcessTree::isSubprocess(process, parent == mine.end() ? nullptr : &parent->second)) continue;
        const DesktopEntry* entry = index.entryForProcess(process);
        if (!entry || !listedOrSaid(entry->id)) continue;
        running.push_back(
            {entry->id, static_cast<std::int32_t>(pid), ProcessTree::startedAt(process.startTicks), process.argv});
    }
    return running;
}

std::vector<std::string> windowTitles(pid_t pid) { return DesktopPlatform::current().windowTitles(pid); }

std::optional<std::string> defaultDataDir(std::string_view desktopID) {
    if (const auto* row = KnownLinuxBrowsers::entry(desktopID)) {
        const auto homes = BrowserHomes::fromEnvironment(QuillgatePaths::environment(), QuillgatePaths::realHome());
        return ChromiumLaunch::standardized(KnownLinuxBrowsers::dataDir(*row, homes).string());
    }
    return ChromiumDataDirs::defaultDir(desktopID, QuillgatePaths::browserDataRoot());
}

namespace {

// Whether a piece of an environment block is a variable ("NAME=value"), not a stray piece
// of a command line that ran on into the block.
bool namesVariable(std::string_view piece) {
    const std::size_t equals = piece.find('=');
    if (equals == 0 || equals == std::string_view::npos) return false;
    return std::all_of(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(equals), [](char c) {
        return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// Whether two X11 display names ("[host]:number[.screen]") name one display: the screen
// is 0 where none is named, and "unix" is the local host as an empty host is. Names
// that are not of that form are compared as they are written.
bool sameX11Display(std::string_view a, std::string_view b) {
    struct Parts {
        std::string_view host, number, screen;
    };
    auto parts = [](std::string_view name) -> std::optional<Parts> {
        const auto colon = name.rfind(':');
        if (colon == std::string_view::npos) return std::nullopt;
        Parts p{name.substr(0, colon), name.substr(colon + 1), "0"};
        if (p.host == "unix") p.host = {};
        if (const auto dot = p.number.find('.'); dot != std::string_view::npos) {
            p.screen = p.number.substr(dot + 1);
            p.number = p.number.substr(0, dot);
        }
        auto digits = [](std::string_view text) {
            return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        if (!digits(p.number) || !digits(p.screen)) return std::nullopt;
        return p;
    };
    const auto x = parts(a), y = parts(b);
    if (!x || !y) return a == b;
    auto value = [](std::string_view digits) {
        return digits.find_first_not_of('0') == std::string_view::npos ? std::string_view("0")
                                                                       : digits.substr(digits.find_first_not_of('0'));
    };
    return x->host == y->host && value(x->number) == value(y->number) && value(x->screen) == value(y->screen);
}

}  // namespace

std::optional<std::string> displayIn(std::string_view environment, std::string_view ownX11, std::string_view ownWayland,
                                     const std::function<std::optional<bool>()>& windowHere) {
    std::optional<std::string> x11, wayland;
    bool named = false;
    for (std::size_t at = 0; at < environment.size();) {
        std::size_t end = environment.find('\0', at);
        if (end == std::string_view::npos) end = environment.size();
        const std::string_view variable = environment.substr(at, end - at);
        named = named || namesVariable(variable);
        if (variable.starts_with("DISPLAY=")) x11 = std::string(variable.substr(8));
        if (variable.starts_with("WAYLAND_DISPLAY=")) wayland = std::string(variable.substr(16));
        at = end + 1;
    }
    if (!named) {
        // Chromium clears the block when it writes its command line anew over the space
        // the two share: it names nothing. The process's windows tell, where an X11 session
        // lists them by process: with none here, it shows them on another display.
        if (ownX11.empty() || !ownWayland.empty() || !windowHere) return std::nullopt;
        const auto found = windowHere();
        if (!found || *found) return std::nullopt;
        return std::string(OpenWindowsLoader::unknownDisplay);
    }
    // A process started for this desktop names its display as this application does; one
    // that names none (a headless browser) shows its windows on none ("").
    if (!ownWayland.empty() && wayland) return *wayland == ownWayland ? std::nullopt : wayland;
    if (!ownX11.empty()) {
        if (!x11) return wayland ? wayland : std::optional<std::string>("");
        return sameX11Display(*x11, ownX11) ? std::nullopt : x11;
    }
    return std::nullopt;
}

std::optional<std::string> displayOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    if (!in) return std::nullopt;
    const std::string environment((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const char* ownWayland = std::getenv("WAYLAND_DISPLAY");
    const char* ownX11 = std::getenv("DISPLAY");
    return displayIn(environment, ownX11 ? ownX11 : "", ownWayland ? ownWayland : "", [pid] {
        // A process in another namespace of process identifiers (a sandboxed browser) names
        // its windows with identifiers of its own.
        std::error_code error;
        const auto own = std::filesystem::read_symlink("/proc/self/ns/pid", error);
        if (error || std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/pid", error) != own || error)
            return std::optional<bool>();
        return std::optional<bool>(!DesktopPlatform::current().windowTitles(pid).empty());
    });
}

void markDisplays(OpenWindowsModel::Result& result, const std::function<std::optional<std::string>(pid_t)>& display) {
    std::map<pid_t, std::optional<std::string>> seen;
    for (auto& group : result.groups)
        for (auto& entry : group.entries) {
            if (!entry.window.cdp) continue;
            const pid_t pid = entry.window.cdp->pid;
            auto found = seen.find(pid);
            if (found == seen.end()) found = seen.emplace(pid, display(pid)).first;
            entry.display = found->second;
        }
    // The windows on this display first: those on another are the user's elsewhere.
    std::stable_partition(result.groups.begin(), result.groups.end(), [](const OpenWindows::Group& group) {
        return std::none_of(group.entries.begin(), group.entries.end(),
                            [](const OpenWindows::Entry& entry) { return entry.display.has_value(); });
    });
}

OpenWindowsModel::Result load(const BrowserCatalog& catalog, const std::vector<OpenWindowsCollector::Running>& apps) {
    return load(catalog, apps, DesktopIndex::load(DesktopIndex::applicationFolders()));
}

bool isBrowserProcess(const DesktopIndex& index, std::int32_t pid, std::string_view desktopID) {
    if (ProcessTree::owner(pid) != std::optional<uid_t>(getuid())) return false;
    auto process = ProcessTree::read(pid);
    if (!process || process->argv.empty() || ProcessTree::namesType(process->argv)) return false;
    const DesktopEntry* entry = index.entryForProcess(*process);
    return entry && entry->id == desktopID;
}

OpenWindowsCollector::EarlyListings beginListings(const DesktopIndex& index) {
    std::vector<std::string> desktopIDs;
    for (const auto& entry : index.entries()) desktopIDs.push_back(entry.id);
    return OpenWindowsCollector::EarlyListings(
        desktopIDs, defaultDataDir,
        [&index](std::int32_t pid, std::string_view desktopID) { return isBrowserProcess(index, pid, desktopID); });
}

OpenWindowsModel::Result load(const BrowserCatalog& catalog, const std::vector<OpenWindowsCollector::Running>& apps,
                              const DesktopIndex& index, const OpenWindowsCollector::EarlyListings* early) {
    // Nothing here asks permission to script another application: on this system no
    // browser can refuse it.
    const std::set<std::string> refused;
    auto raw = OpenWindowsCollector::collect(apps, refused, false, defaultDataDir, early);
    auto result = finish(raw, catalog, refused, windowTitles,
                         [&index](const std::string& program) { return desktopIDOfProgram(index, program); });
    markDisplays(result, displayOf);
    return result;
}

OpenWindowsModel::Loader lister() {
    return [](const BrowserCatalog& catalog, OpenWindowsModel::Done done) {
        QThreadPool::globalInstance()->start([catalog, done = std::move(done)] {
            const DesktopIndex index = DesktopIndex::load(DesktopIndex::applicationFolders());
            // The listings of browsers on their default data folders run while the
            // processes are looked for; one not taken is waited for after the result is
            // handed on.
            const auto early = beginListings(index);
            auto result = load(catalog, runningApps(index), index, &early);
            QMetaObject::invokeMethod(
                qApp, [done, result = std::move(result)]() mutable { done(std::move(result)); }, Qt::QueuedConnection);
        });
    };
}

}  // namespace qg::OpenWindowsLoader
