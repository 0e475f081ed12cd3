#include "Setup/DesktopHandlers.hpp"

#include "Catalog/DesktopEntries.hpp"
#include "Catalog/DesktopExec.hpp"
#include "Settings/QuillgatePaths.hpp"

namespace qg {

DesktopHandlers DesktopHandlers::current() {
    auto environment = QuillgatePaths::environment();
    DesktopHandlers handlers;
    // The user database is asked for the home only when $HOME names none: asking loads
    // the system's name services.
    auto home = environment.find("HOME");
    handlers.homes = BrowserHomes::fromEnvironment(environment, home != environment.end() && !home->second.empty()
                                                                    ? std::filesystem::path(home->second)
                                                                    : QuillgatePaths::realHome());
    handlers.entries = DesktopEntries::httpHandlers(handlers.homes.home, environment);
    if (auto it = environment.find("PATH"); it != environment.end()) handlers.searchPath = it->second;
    handlers.isExecutable = DesktopExec::isExecutableFile;
    return handlers;
}

}  // namespace qg
