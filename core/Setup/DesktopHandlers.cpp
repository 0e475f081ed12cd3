#include "Setup/DesktopHandlers.hpp"

#include "Catalog/DesktopEntries.hpp"
#include "Catalog/DesktopExec.hpp"
#include "Setup/QuillgatePaths.hpp"

namespace qg {

DesktopHandlers DesktopHandlers::current() {
    return current(QuillgatePaths::environment(), QuillgatePaths::realHome());
}

DesktopHandlers DesktopHandlers::current(const std::map<std::string, std::string>& environment,
                                         const std::filesystem::path& fallbackHome) {
    DesktopHandlers handlers;
    handlers.homes = BrowserHomes::fromEnvironment(environment, fallbackHome);
    handlers.entries = DesktopEntries::httpHandlers(handlers.homes.home, environment);
    if (auto it = environment.find("PATH"); it != environment.end()) handlers.searchPath = it->second;
    handlers.isExecutable = DesktopExec::isExecutableFile;
    return handlers;
}

}  // namespace qg
