#include "Context/SenderIdentity.hpp"

#include "Context/StartupID.hpp"
#include "Model/AppIdentity.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace qg {

bool SenderIdentity::isLauncherHelper(const ProcessInfo& process) {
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

Sender SenderIdentity::identify(pid_t start, const DesktopIndex& entries) {
    const uid_t me = getuid();
    pid_t pid = start;
    for (int depth = 0; depth < 64 && pid > 1; ++depth) {
        auto process = ProcessTree::read(pid);
        if (!process || process->uid != me) break;
        // The session's service manager adopts the processes whose parent ended (GIO's
        // double fork): it sends no links itself, so nothing started this one.
        if (process->program() == "systemd") break;
        if (isLauncherHelper(*process)) {
            pid = process->parent;
            continue;
        }
        Sender sender{pid, std::nullopt, SenderClue::process, process->startTicks};
        if (const DesktopEntry* entry = entries.entryForProcess(*process))
            sender.bundleID = AppIdentity::fromDesktopID(entry->id);
        return sender;
    }
    return {};
}

Sender SenderIdentity::identifyLaunch(const ProcessInfo& handing, std::string_view startupID,
                                      const DesktopIndex& entries, std::string_view hostName) {
    Sender sender = identify(handing.parent, entries);
    // A program without a desktop entry started it: that one sent the link.
    if (sender.pid != 0) return sender;
    if (auto launcher = StartupID::parse(startupID, hostName))
        if (auto process = ProcessTree::read(launcher->pid);
            process && process->uid == getuid() && process->startTicks <= handing.startTicks) {
            Sender named = identify(launcher->pid, entries);
            if (named.bundleID) {
                named.foundBy = SenderClue::startupID;
                return named;
            }
        }
    sender.launchedAt = ProcessTree::startedAt(handing.startTicks);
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
