#pragma once

#include "Catalog/DesktopEntry.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Finding the desktop entries of installed applications.
namespace qg::DesktopEntries {

// Desktop ids never offered as browsers: this application and another link picker.
extern const std::vector<std::string> excludedIDs;

// The "applications" folders of the data home, the data folders, the Flatpak
// exports and the Snap desktop folder, in that order, without repeats.
std::vector<std::filesystem::path> applicationDirectories(const std::filesystem::path& home,
                                                          const std::map<std::string, std::string>& environment);

// Every ".desktop" file below the folders (linked folders are not followed); an id
// seen in an earlier folder hides later files of that id, even when it was unreadable.
std::vector<DesktopEntry> load(const std::vector<std::filesystem::path>& folders);

// The entries that handle web links, are not hidden, are not `ownID` and not excluded.
std::vector<DesktopEntry> httpHandlers(const std::vector<DesktopEntry>& entries,
                                       const std::optional<std::string>& ownID);

// The web-link handlers installed for this home folder and environment, this application left out.
std::vector<DesktopEntry> httpHandlers(const std::filesystem::path& home,
                                       const std::map<std::string, std::string>& environment);

}  // namespace qg::DesktopEntries
