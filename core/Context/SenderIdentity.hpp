#pragma once

#include "Context/DesktopIndex.hpp"
#include "Model/URL.hpp"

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
    pid_t pid = 0;                         // the sender's process id, 0 when none was found
    std::optional<std::string> desktopID;  // its desktop-entry id (our own entries as our identifiers)
    SenderClue foundBy = SenderClue::none;
    // When the sender's process started (clock ticks after boot; 0: unknown): a process
    // looked at later under its id is the same one only when it started then.
    unsigned long long startTicks = 0;
    // Where no ancestor was a program: when the handing process started (seconds since
    // 1970), which is when the link was clicked; the window active as the link arrives is
    // taken for the sender only soon after.
    std::optional<double> launchedAt = std::nullopt;
};

// What the desktop's windows told as a link arrived: the facts `SenderIdentity::named`
// weighs, gathered by the application from its window system.
struct WindowFacts {
    // The application the sender's own windows name (where several desktop entries start
    // its program, its window tells which); asked only where `namedByWindows` holds.
    std::optional<std::string> senderApplication = std::nullopt;
    // The window active as the link arrived: its process (0: not known) and application
    // (none: no window was active, or its application is not known), and when it was
    // looked at (seconds since 1970).
    pid_t activePid = 0;
    std::optional<std::string> activeApplication = std::nullopt;
    double at = 0;
};

namespace SenderClues {
// How the trace tells of it ("the startup id"); empty for none.
std::string_view description(SenderClue clue);
}  // namespace SenderClues

namespace SenderIdentity {
// Programs that only pass a link on; the walk goes past them to their parent.
bool passesLinksOn(const ProcessInfo& process);
// Walks up from `start` (itself included). The first process that is not a helper
// is the sender; its id is absent when no desktop entry starts its program.
// Processes of another user end the walk, as do pid 1, a process that adopted its child
// (a subreaper) and one that is ending (exiting, a zombie, its program unreadable).
Sender identify(pid_t start, const DesktopIndex& entries);
// The sender of a launch handed over by `handing`, which carried the startup id
// `startupID` (empty: none): its nearest ancestor that is a program (named by its
// desktop entry when it has one), past GIO's middle process to the program that launched;
// where there is none (an orphan, adopted by init or a subreaper, or a middle process
// that is exiting), the launcher the id names when the id was made for this launch: the
// launcher is a process of this user that started no later than `handing` (a later one
// has a reused id), the program the id says was launched is `handing`'s, its launcher
// script's, or that of the desktop entry GIO launched `handing` from (an id inherited
// from an older launch names another, an interpreter's included), and the launch, where
// the id tells when, was made shortly before `handing` started; else none, with the
// start of `handing`.
Sender identifyLaunch(const ProcessInfo& handing, std::string_view startupID, const DesktopIndex& entries,
                      std::string_view hostName);
// Whether the sender's windows may name it better than its process did: it was found by
// its process or its launch's startup id, named, and is not this application.
bool namedByWindows(const Sender& sender);
// The sender as the desktop names it: a sender `namedByWindows` by the application its
// windows name, where they name one; where no process named one, the application of the
// window active as the link arrived, when that was soon after the click and the window is
// of this user and not ours; else the sender as found.
Sender named(const Sender& sender, const WindowFacts& windows);
// The source a command URL is handled with: the one it names ("source=") where our share
// program sent it, else its sender's.
std::optional<std::string> commandSource(const URL& url, const std::optional<std::string>& sender);
}  // namespace SenderIdentity

}  // namespace qg
