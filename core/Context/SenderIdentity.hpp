#pragma once

#include "Context/DesktopIndex.hpp"

#include <sys/types.h>

#include <optional>
#include <string>

namespace qg {

// Who handed us a link: the nearest ancestor of the handing process that is not a
// launcher helper (xdg-open, gio, shells, env ...), named by its desktop entry.
struct Sender {
    pid_t pid = 0;                        // the ancestor's process id, 0 when none was found
    std::optional<std::string> bundleID;  // its desktop-entry id (our own entries as our identifiers)
};

namespace SenderIdentity {
// Programs that only pass a link on; the walk goes past them to their parent.
bool isLauncherHelper(const ProcessInfo& process);
// Walks up from `start` (itself included). The first process that is not a helper
// is the sender; its id is absent when no desktop entry starts its program.
// Processes of another user end the walk, as does pid 1.
Sender identify(pid_t start, const DesktopIndex& entries);
}  // namespace SenderIdentity

}  // namespace qg
