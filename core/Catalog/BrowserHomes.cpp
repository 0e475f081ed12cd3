#include "Catalog/BrowserHomes.hpp"

namespace qg {

namespace fs = std::filesystem;

namespace {

// The variable's value when it is set and an absolute path: relative values are
// ignored, as the XDG base-directory rules ask.
const std::string* absoluteVariable(const std::map<std::string, std::string>& environment, const char* name) {
    auto it = environment.find(name);
    return it != environment.end() && !it->second.empty() && it->second.front() == '/' ? &it->second : nullptr;
}

}  // namespace

BrowserHomes::BrowserHomes(const fs::path& home) : home(home), config(home / ".config"), chromiumConfig(config) {}

BrowserHomes BrowserHomes::fromEnvironment(const std::map<std::string, std::string>& environment,
                                           const fs::path& fallbackHome) {
    auto it = environment.find("HOME");
    BrowserHomes homes(it != environment.end() && !it->second.empty() ? fs::path(it->second) : fallbackHome);
    if (auto config = absoluteVariable(environment, "XDG_CONFIG_HOME")) homes.config = *config;
    homes.chromiumConfig = homes.config;
    if (auto chromium = absoluteVariable(environment, "CHROME_CONFIG_HOME")) homes.chromiumConfig = *chromium;
    return homes;
}

}  // namespace qg
