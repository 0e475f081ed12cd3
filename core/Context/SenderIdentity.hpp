#pragma once

#include "Context/DesktopIndex.hpp"

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace qg {

// How a link's sender was found.
enum class SenderClue {
    none,
    process,       // an ancestor of the process that handed the link over
    startupID,     // the launcher that the launch's startup-notification id names
    activeWindow,  // the window that was active as the link arrived
};

// Who handed us a link: the nearest ancestor of the handing process that is not a
// launcher helper (xdg-open, gio, shells, env ...), named by its desktop entry.
struct Sender {
    pid_t pid = 0;                        // the sender's process id, 0 when none was found
    std::optional<std::string> bundleID;  // its desktop-entry id (our own entries as our identifiers)
    SenderClue foundBy = SenderClue::none;
    // When the sender's process started (clock ticks after boot; 0: unknown): a process
    // looked at later under its id is the same one only when it started then.
    unsigned long long startTicks = 0;
    // Where no ancestor was a program: when the handing process started (seconds since
    // 1970), which is when the link was clicked; the window active as the link arrives is
    // taken for the sender only soon after.
    std::optional<double> launchedAt = std::nullopt;
};

namespace SenderClues {
// How the trace tells of it ("the startup id"); empty for none.
std::string_view description(SenderClue clue);
}  // namespace SenderClues

namespace SenderIdentity {
// Programs that only pass a link on; the walk goes past them to their parent.
bool isLauncherHelper(const ProcessInfo& process);
// Walks up from `start` (itself included). The first process that is not a helper
// is the sender; its id is absent when no desktop entry starts its program.
// Processes of another user end the walk, as do pid 1 and the session's systemd.
Sender identify(pid_t start, const DesktopIndex& entries);
// The sender of a launch handed over by `handing`, which carried the startup id
// `startupID` (empty: none): its nearest ancestor that is a program (named by its
// desktop entry when it has one); where there is none (an orphan, adopted by init or the
// session's service manager), the launcher the id names when that is a process of this
// user that started no later than `handing` (a later one has a reused id); else none,
// with the start of `handing`.
Sender identifyLaunch(const ProcessInfo& handing, std::string_view startupID, const DesktopIndex& entries,
                      std::string_view hostName);
}  // namespace SenderIdentity

}  // namespace qg
