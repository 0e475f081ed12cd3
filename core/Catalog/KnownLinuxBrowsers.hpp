#pragma once

#include "Catalog/BrowserHomes.hpp"
#include "Model/BrowserFamily.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The well-known browsers among desktop entries: native packages, Flatpak and Snap installs.
namespace qg::KnownLinuxBrowsers {

// The folder of BrowserHomes a data folder is written relative to.
enum class Root { home, config, chromiumConfig };

struct DataDir {
    Root root;
    std::string path;
};

struct Entry {
    std::vector<std::string> desktopIDs;
    std::string name;
    BrowserFamily family;
    // Profile-data folders in order of preference. A Firefox row lists the older
    // profiles root before the newer one.
    std::vector<DataDir> dataDirs;
};

extern const std::vector<Entry> all;

// The first row that lists exactly this desktop id.
const Entry* entry(std::string_view desktopID);

// Every data folder of the row under `homes`, in the row's order.
std::vector<std::filesystem::path> dataDirs(const Entry& row, const BrowserHomes& homes);

// The data folder the browser itself uses. Firefox family: the first folder that
// exists, else the last one (where Firefox creates a new profiles root); others:
// the first folder that holds "Local State", else the first one.
std::filesystem::path dataDir(const Entry& row, const BrowserHomes& homes);

}  // namespace qg::KnownLinuxBrowsers
