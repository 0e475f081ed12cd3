#pragma once

#include <string>

namespace qg {

// The launcher's side of a launch: a launcher that starts a program whose desktop
// entry says StartupNotify=true shows that it is starting (a busy pointer, a taskbar
// entry) until the program says it is done with the launch's id.
namespace StartupFeedback {

// Says that the launch with this activation token has been answered (its links taken
// over by the running instance). On X11 this is the startup-notification "remove"
// message for the id; on Wayland an unused token simply expires, and nothing is sent.
void answered(const std::string& token);

// The X11 message text for an id: `remove: ID="…"` with the id's backslashes and
// quotes escaped.
std::string removeMessage(const std::string& id);

}  // namespace StartupFeedback
}  // namespace qg
