#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace qg {

// The program a startup-notification id (DESKTOP_STARTUP_ID) names as the one that
// launched: a launcher on X11 makes the id from its own name and process id.
struct StartupLauncher {
    pid_t pid = 0;
    std::string program;  // as the launcher names itself; empty where the id does not say
    // The program launched, as the launcher names it (GTK's form: the executable of the
    // desktop entry it launched); empty where the id does not say.
    std::string launched;
    // When the launch was made, in seconds since 1970 (KDE's form); nothing where the id
    // does not say.
    std::optional<double> launchedAt;
    bool operator==(const StartupLauncher&) const = default;
};

namespace StartupID {
// Reads GTK's form "PROGRAM-PID-HOST-LAUNCHED-SEQUENCE_TIMESTAMP" (the names of the
// program and of the one launched may hold "-") and KDE's
// "HOST;SECONDS;MICROSECONDS;PID_TIMESTAMP". Nothing for another
// form (a Wayland activation token), or for an id made on another host than `hostName`:
// its process id would name a process of this one by chance.
std::optional<StartupLauncher> parse(std::string_view id, std::string_view hostName);
// This machine's name, as launchers put it into their ids.
std::string hostName();
}  // namespace StartupID

}  // namespace qg
