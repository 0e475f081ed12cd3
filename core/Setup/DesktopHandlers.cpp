/*
 * Gathers what browser discovery needs from a single reading of the process environment. The homes
 * are filled first because the entry lookup uses their home folder; without PATH, the search path
 * stays unset.
 */
#include "Setup/DesktopHandlers.hpp"

#include "Catalog/DesktopEntries.hpp"
#include "Catalog/DesktopExec.hpp"
#include "Settings/QuillgatePaths.hpp"

namespace qg {

DesktopHandlers DesktopHandlers::current() {
    auto environment = QuillgatePaths::environment();
    DesktopHandlers handlers;
    handlers.homes = BrowserHomes::fromEnvironment(environment, QuillgatePaths::home());
    handlers.entries = DesktopEntries::httpHandlers(handlers.homes.home, environment);
    if (auto it = environment.find("PATH"); it != environment.end()) handlers.searchPath = it->second;
    handlers.isExecutable = DesktopExec::isExecutableFile;
    return handlers;
}

}  // namespace qg
