#pragma once

#include "Catalog/BrowserHomes.hpp"
#include "Catalog/DesktopEntry.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qg {

// The web-link handlers of a freedesktop system and what is needed to turn them
// into catalog browsers.
struct DesktopHandlers {
    std::vector<DesktopEntry> entries;
    // Where the browsers' data folders are.
    BrowserHomes homes;
    // The PATH value programs are resolved on.
    std::optional<std::string> searchPath;
    std::function<bool(const std::string&)> isExecutable;

    // The handlers of this account: desktop entries of the process environment's
    // XDG folders, the data folders of its HOME, XDG_CONFIG_HOME and CHROME_CONFIG_HOME
    // (the user database's home when HOME is unset), PATH and the file system's
    // executable test.
    static DesktopHandlers current();
};

}  // namespace qg
