#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace qg {

// The folders under which a freedesktop system's browsers keep their data,
// decided as the browsers decide it: from the environment, not the user database.
struct BrowserHomes {
    // $HOME: Firefox's older profiles root, Flatpak and Snap data.
    std::filesystem::path home;
    // $XDG_CONFIG_HOME when absolute, else home/.config: Firefox's newer profiles root.
    std::filesystem::path config;
    // $CHROME_CONFIG_HOME when absolute, else `config`: where the Chromium family
    // keeps its user-data folders.
    std::filesystem::path chromiumConfig;

    BrowserHomes() = default;
    // A home folder with the default configuration folder, home/.config.
    BrowserHomes(const std::filesystem::path& home);  // NOLINT(google-explicit-constructor): a home is the common case
    BrowserHomes(std::filesystem::path home, std::filesystem::path config, std::filesystem::path chromiumConfig)
        : home(std::move(home)), config(std::move(config)), chromiumConfig(std::move(chromiumConfig)) {}

    // The folders of an environment; `fallbackHome` stands in for an unset or empty $HOME.
    static BrowserHomes fromEnvironment(const std::map<std::string, std::string>& environment,
                                        const std::filesystem::path& fallbackHome);

    bool operator==(const BrowserHomes&) const = default;
};

}  // namespace qg
