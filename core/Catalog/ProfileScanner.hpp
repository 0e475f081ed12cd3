#pragma once

#include "Catalog/BrowserDefinition.hpp"
#include "Catalog/BrowserProfile.hpp"
#include "Catalog/FirefoxContainer.hpp"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Reads profiles, accounts, pictures, colours and containers from a browser's
// own files. Every read is tolerant: a missing, unreadable or malformed file
// gives an empty list or an absent value, never an error.
namespace qg::ProfileScanner {

// The profiles listed in "Local State" of a Chromium user-data folder:
// "Default", then "Profile N" by number, then the rest in text order.
std::vector<BrowserProfile> chromium(const std::filesystem::path& userDataDir);
// The profiles of "profiles.ini" in a Firefox profiles root, with their containers.
std::vector<BrowserProfile> firefox(const std::filesystem::path& profilesRoot);
// The profiles of the root the browser reads, then those of the other roots that it
// does not list: a profile whose folder (links resolved) or name is already listed is
// left out, since the browser's own entry is the one it opens by name. The others are
// opened by path.
std::vector<BrowserProfile> firefox(const std::filesystem::path& profilesRoot,
                                    const std::vector<std::filesystem::path>& otherRoots);
// The public containers of "containers.json" in a Firefox profile folder.
std::vector<FirefoxContainer> containers(const std::filesystem::path& profileDir);
// The signed-in address (unchanged) followed by the other addresses of the
// profile's "Preferences", trimmed, with "@", without case-insensitive repeats.
std::vector<std::string> googleAccounts(const std::filesystem::path& profileDir,
                                        const std::optional<std::string>& primary);
// The path of the profile's picture: the file named in the profile's "info_cache"
// entry, else "Google Profile Picture.png"; only a readable regular file directly
// inside the profile folder counts.
std::optional<std::string> chromiumPicture(const std::filesystem::path& profileDir, const nlohmann::json* info);
// The profiles of a definition's data folder with its family's reader; none
// without a data folder or for the Safari and other families. A Firefox-family
// browser also lists the profiles of `otherRoots`, as `firefox` does.
std::vector<BrowserProfile> profiles(const BrowserDefinition& definition,
                                     const std::vector<std::filesystem::path>& otherRoots = {});
// Why the family's profile list file ("Local State", "profiles.ini") in the data folder
// could not be read, when it is there: the reader's text, and whether reading was
// refused for lack of permission. Nothing when it reads (or is missing).
struct ListProblem {
    std::string text;
    bool refused = false;
};
std::optional<ListProblem> profileListProblem(const BrowserDefinition& definition);

}  // namespace qg::ProfileScanner
