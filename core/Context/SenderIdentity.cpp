#include "Context/SenderIdentity.hpp"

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
        if (isLauncherHelper(*process)) {
            pid = process->parent;
            continue;
        }
        Sender sender{pid, std::nullopt};
        if (const DesktopEntry* entry = entries.entryForProcess(*process))
            sender.bundleID = AppIdentity::fromDesktopID(entry->id);
        return sender;
    }
    return {};
}

}  // namespace qg
