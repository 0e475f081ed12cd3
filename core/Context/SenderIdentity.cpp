#include "Context/SenderIdentity.hpp"

#include "Catalog/DesktopEntry.hpp"
#include "Context/StartupID.hpp"
#include "Model/AppIdentity.hpp"
#include "Support/AtomicFile.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace qg {

bool SenderIdentity::passesLinksOn(const ProcessInfo& process) {
    // "gio-launch-desk" is how the kernel's 15-byte short name shows gio-launch-desktop.
    static constexpr std::array<std::string_view, 32> helpers = {"xdg-open",
                                                                 "xdg-email",
                                                                 "gio",
                                                                 "gio-launch-desktop",
                                                                 "gio-launch-desk",
                                                                 "gtk-launch",
                                                                 "gvfs-open",
                                                                 "gnome-open",
                                                                 "kde-open",
                                                                 "kde-open5",
                                                                 "kde-open6",
                                                                 "kioclient",
                                                                 "kioclient5",
                                                                 "kioclient6",
                                                                 "exo-open",
                                                                 "sensible-browser",
                                                                 "x-www-browser",
                                                                 "www-browser",
                                                                 "sh",
                                                                 "bash",
                                                                 "dash",
                                                                 "zsh",
                                                                 "ksh",
                                                                 "fish",
                                                                 "env",
                                                                 "nohup",
                                                                 "setsid",
                                                                 "timeout",
                                                                 "flock",
                                                                 "stdbuf",
                                                                 "nice",
                                                                 "busybox"};
    // A script is judged by its own name, not by the shell that runs it.
    return std::find(helpers.begin(), helpers.end(), process.program()) != helpers.end();
}

namespace {

// Whether `parent` took `child` over when the process that started it ended, rather than
// starting it itself: the child belongs to another session than its parent's, without
// having started one of its own. (A process starts in its parent's session.)
bool adopted(const ProcessInfo& child, const ProcessInfo& parent) {
    return child.session > 0 && child.session != child.pid && child.session != parent.session;
}

// Walks up from `start`, the parent of `from` when that is given. `launchedByGIO` is the
// process GIO launched (0: none known): GIO starts its programs through a double fork, so
// the parent of that one is either GIO's middle process, a copy of the program that
// launched (still running that program's code), or whoever adopted it once the middle
// process ended. Ends, as at pid 1, at a process of another user, at one that adopted its
// child (a subreaper: init, the session's service manager, a session manager, whatever
// its name) and at one that is ending: a middle process that is exiting no longer shows
// what it ran, and would be named by its short name alone.
Sender walk(std::optional<ProcessInfo> from, pid_t start, const DesktopIndex& entries, pid_t launchedByGIO) {
    const uid_t me = getuid();
    pid_t pid = start;
    for (int depth = 0; depth < 64 && pid > 1; ++depth) {
        auto process = ProcessTree::read(pid);
        if (!process || process->uid != me || process->ending()) break;
        if (from && from->pid == launchedByGIO) {
            auto launching = ProcessTree::read(process->parent);
            if (!launching || launching->uid != me || launching->ending() ||
                !ProcessTree::isSubprocess(*process, &*launching))
                break;
            // The middle process: the program that launched is its parent.
            from = std::move(process);
            pid = from->parent;
            continue;
        }
        if (from && adopted(*from, *process)) break;
        if (SenderIdentity::passesLinksOn(*process)) {
            pid = process->parent;
            from = std::move(process);
            continue;
        }
        Sender sender{pid, std::nullopt, SenderClue::process, process->startTicks};
        if (const DesktopEntry* entry = entries.entryForProcess(*process))
            sender.desktopID = AppIdentity::fromDesktopID(entry->id);
        return sender;
    }
    return {};
}

// The process GIO launched, as it tells the program in its environment; 0 when GIO did
// not launch the handing process (or a launcher script that started it).
pid_t launchedByGIO(const ProcessInfo& handing) {
    auto value = ProcessTree::environment(handing.pid, "GIO_LAUNCHED_DESKTOP_FILE_PID");
    if (!value || value->empty() || value->size() > 9 ||
        !std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return static_cast<pid_t>(std::stol(*value));
}

// How long before the handing process started a launch may have been made for it.
constexpr double launchWindow = 30;

// Whether `launched` is the program of the desktop entry GIO launched the handing process
// from, GIO having launched that very process: the id GIO made for the launch names the
// entry's program, whatever the process runs since (a wrapper that exec'd QuillGate, an
// interpreter: "env", "sh", "python3"). An id passed down from an older launch names the
// program of that one.
bool launchedFromEntry(const ProcessInfo& handing, pid_t gio, const std::string& launched) {
    if (gio != handing.pid) return false;
    auto file = ProcessTree::environment(handing.pid, "GIO_LAUNCHED_DESKTOP_FILE");
    if (!file || file->empty()) return false;
    try {
        auto text = AtomicFile::read(*file, 1 << 20);
        if (!text) return false;
        auto entry = DesktopEntry::parse(*text, ProcessTree::baseName(*file), *file);
        return entry && ProcessTree::baseName(entry->exec.front()) == launched;
    } catch (const FileError&) {
        return false;
    }
}

// Whether a startup id was made for this launch, not passed down from an older one (a
// terminal launched long ago passes its own id on to every program run in it): the
// launcher it names is a process of this user that started no later than the handing
// one (a later one has a reused id), the program it says was launched is the handing one
// or a launcher script that started it, or the program of the entry GIO launched the
// handing process from (an interpreter named gets no pass of its own: a terminal's
// entry run through one passes that name down too), and where it tells when, the launch
// was made shortly before the handing process started.
bool madeForLaunch(const StartupLauncher& launcher, const ProcessInfo& handing, pid_t gio) {
    auto process = ProcessTree::read(launcher.pid);
    if (!process || process->uid != getuid() || process->startTicks > handing.startTicks) return false;
    if (!launcher.launched.empty()) {
        const std::string launched = ProcessTree::baseName(launcher.launched);
        auto names = handing.programNames();
        if (gio > 0 && gio != handing.pid)
            if (auto script = ProcessTree::read(gio)) {
                auto more = script->programNames();
                names.insert(names.end(), more.begin(), more.end());
            }
        if (std::find(names.begin(), names.end(), launched) == names.end() &&
            !launchedFromEntry(handing, gio, launched))
            return false;
    }
    if (launcher.launchedAt) {
        auto started = ProcessTree::startedAt(handing.startTicks);
        if (started && *launcher.launchedAt < *started - launchWindow) return false;
    }
    return true;
}

}  // namespace

Sender SenderIdentity::identify(pid_t start, const DesktopIndex& entries) {
    return walk(std::nullopt, start, entries, 0);
}

Sender SenderIdentity::identifyLaunch(const ProcessInfo& handing, std::string_view startupID,
                                      const DesktopIndex& entries, std::string_view hostName) {
    const pid_t gio = launchedByGIO(handing);
    Sender sender = walk(handing, handing.parent, entries, gio);
    // A program without a desktop entry started it: that one sent the link.
    if (sender.pid != 0) return sender;
    if (auto launcher = StartupID::parse(startupID, hostName); launcher && madeForLaunch(*launcher, handing, gio)) {
        Sender named = identify(launcher->pid, entries);
        if (named.desktopID) {
            named.foundBy = SenderClue::startupID;
            return named;
        }
    }
    sender.launchedAt = ProcessTree::startedAt(handing.startTicks);
    return sender;
}

bool SenderIdentity::namedByWindows(const Sender& sender) {
    const bool byProcess = sender.foundBy == SenderClue::process || sender.foundBy == SenderClue::startupID;
    return byProcess && sender.desktopID && *sender.desktopID != AppIdentity::bundleID;
}

Sender SenderIdentity::named(const Sender& given, const WindowFacts& windows) {
    // How long after the click the active window still tells where it was.
    constexpr double clickWindow = 10;
    Sender sender = given;
    const bool byProcess = given.foundBy == SenderClue::process || given.foundBy == SenderClue::startupID;
    if (given.desktopID && byProcess) {
        if (namedByWindows(given) && windows.senderApplication) sender.desktopID = windows.senderApplication;
        return sender;
    }
    if (given.desktopID || !given.launchedAt || !windows.activeApplication) return sender;
    const double sinceClick = windows.at - *given.launchedAt;
    // The start time is read to a hundredth of a second against a boot time in seconds.
    if (sinceClick < -1 || sinceClick > clickWindow) return sender;
    const std::string& active = *windows.activeApplication;
    if (active.rfind(AppIdentity::bundleID, 0) == 0 || windows.activePid == ::getpid()) return sender;
    if (windows.activePid > 0 && ProcessTree::owner(windows.activePid) != std::optional<uid_t>(::getuid()))
        return sender;
    return Sender{windows.activePid, active, SenderClue::activeWindow};
}

std::optional<std::string> SenderIdentity::commandSource(const URL& url, const std::optional<std::string>& sender) {
    const std::string share = std::string(AppIdentity::bundleID) + ".share";
    if (!sender || sender->rfind(share, 0) != 0) return sender;
    if (auto items = url.queryItems())
        for (const auto& item : *items)
            if (item.name == "source") return item.value ? item.value : sender;
    return sender;
}

std::string_view SenderClues::description(SenderClue clue) {
    switch (clue) {
    case SenderClue::none: return {};
    case SenderClue::process: return "its process";
    case SenderClue::startupID: return "the launch's startup id";
    case SenderClue::activeWindow: return "the window active at the click";
    }
    return {};
}

}  // namespace qg
