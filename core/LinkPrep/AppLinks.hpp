#pragma once

#include "LinkPrep/AppLink.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qg {

// The table of native applications that open web links of their services.
namespace AppLinks {

using Overrides = std::map<std::string, bool>;

// The rows in matching order; built once, never changed.
const std::vector<AppLink>& all();
// Every row's bundle identifiers, rows in order, each row's in its order.
const std::vector<std::string>& allBundleIDs();

// The user's override for the row when there is one, else its default.
bool isEnabled(const AppLink& link, const Overrides& overrides);

struct Match {
    const AppLink* link;    // a row of `all()`
    std::string desktopID;  // the first of its identifiers that is installed
    URL url;                // the application's address
};

// The first enabled row with an installed application whose transform accepts the
// link. A row's bundle identifiers are looked for first, then its desktop ids (on
// Linux the installed applications are known by their desktop entries, and the
// match answers with the desktop id that the launch command takes).
std::optional<Match> match(const URL& url, const std::set<std::string>& installed, const Overrides& overrides);

// The table's desktop ids that have an entry ("ID.desktop") in one of the folders.
std::set<std::string> presentDesktopIDs(const std::vector<std::filesystem::path>& applicationFolders);
// The same over this account's application folders: the XDG data folders, the
// Flatpak exports and the Snap desktop folder.
std::set<std::string> presentDesktopIDs();

// The desktop id to start for an app-link application: a bundle identifier of the
// table becomes the first of its row's desktop ids among `present`; any other
// identifier is taken as a desktop id already.
std::string launchDesktopID(const std::string& identifier, const std::set<std::string>& present);
// The same against this account's application folders (looked at only for the
// table's bundle identifiers).
std::string launchDesktopID(const std::string& identifier);

}  // namespace AppLinks
}  // namespace qg
