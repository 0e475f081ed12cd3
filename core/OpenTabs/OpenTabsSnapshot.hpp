#pragma once

#include "Catalog/BrowserCatalog.hpp"
#include "Model/BrowserTarget.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qg {

// One tab of a running browser as its scripting interface reports it.
struct OpenTab {
    std::string id;
    std::string title;
    std::string url;
    bool operator==(const OpenTab&) const = default;
};

// One window of a running browser, with the profile it was attributed to.
struct OpenWindow {
    std::string id;
    std::optional<std::string> profile;
    bool minimized = false;
    std::int64_t activeTabIndex = 1;  // 1-based
    std::vector<OpenTab> tabs;
    bool operator==(const OpenWindow&) const = default;
};

// The windows of one running browser process.
struct OpenTabsSnapshot {
    std::string browser;  // catalog browser id
    std::int32_t pid = 0;
    std::vector<OpenWindow> windows;
    std::vector<std::string> notes;  // why windows or profiles are missing

    // The first window, in order, that is not minimised and belongs to `profile`
    // (a window without a profile matches only no profile).
    const OpenWindow* frontWindow(const std::optional<std::string>& profile) const;

    bool operator==(const OpenTabsSnapshot&) const = default;
};

// Keys are the field names; an absent profile is left out.
void to_json(nlohmann::json& j, const OpenTab& tab);
void from_json(const nlohmann::json& j, OpenTab& tab);
void to_json(nlohmann::json& j, const OpenWindow& window);
void from_json(const nlohmann::json& j, OpenWindow& window);
void to_json(nlohmann::json& j, const OpenTabsSnapshot& snapshot);
void from_json(const nlohmann::json& j, OpenTabsSnapshot& snapshot);

namespace OpenTabs {

// The windows with their profile: the only profile of a one-profile browser, else
// the owner of the window id in `owners`.
std::vector<OpenWindow> attach(std::vector<OpenWindow> windows, const std::map<std::int64_t, std::string>& owners,
                               const std::vector<BrowserProfile>& profiles);

// Snapshots of the running scriptable Chromium-family browsers of the catalog (only
// `only` when given), sorted by browser id and process id. Empty where nothing can be scripted.
std::vector<OpenTabsSnapshot> snapshot(const BrowserCatalog& catalog, const std::optional<std::string>& only);

// The front window of the target's browser profile; nothing when it cannot be told
// within `limit` (a browser that does not answer never holds the caller longer).
std::optional<std::string> frontWindowID(const BrowserTarget& target, const BrowserCatalog& catalog,
                                         std::chrono::milliseconds limit = std::chrono::seconds(6));

}  // namespace OpenTabs
}  // namespace qg
