/*
 * Holds the windows and tabs of running browsers, converts them to and from JSON, assigns windows
 * to profiles and looks up a profile's front window. `frontWindow` goes by the profile stored in
 * each window, which `attach` fills in. On this platform `snapshot` is always empty, so
 * `frontWindowID` finds no window for any target.
 */
#include "OpenTabs/OpenTabsSnapshot.hpp"

#include "Support/WithTimeout.hpp"

#include <charconv>

namespace qg {

const OpenWindow* OpenTabsSnapshot::frontWindow(const std::optional<std::string>& profile) const {
    // The returned pointer leads into this snapshot's own `windows` and is valid only while the
    // snapshot lives and that vector is unchanged.
    for (const auto& window : windows)
        if (!window.minimized && window.profile == profile) return &window;
    return nullptr;
}

void to_json(nlohmann::json& j, const OpenTab& tab) { j = {{"id", tab.id}, {"title", tab.title}, {"url", tab.url}}; }

void from_json(const nlohmann::json& j, OpenTab& tab) {
    // A missing key or a wrong type throws, which can leave the fields read before it already
    // overwritten.
    j.at("id").get_to(tab.id);
    j.at("title").get_to(tab.title);
    j.at("url").get_to(tab.url);
}

void to_json(nlohmann::json& j, const OpenWindow& window) {
    j = {{"id", window.id},
         {"minimized", window.minimized},
         {"activeTabIndex", window.activeTabIndex},
         {"tabs", window.tabs}};
    if (window.profile) j["profile"] = *window.profile;
}

void from_json(const nlohmann::json& j, OpenWindow& window) {
    j.at("id").get_to(window.id);
    // An absent key also clears a profile the object held before; a key holding null throws.
    window.profile = j.contains("profile") ? std::optional(j.at("profile").get<std::string>()) : std::nullopt;
    j.at("minimized").get_to(window.minimized);
    j.at("activeTabIndex").get_to(window.activeTabIndex);
    j.at("tabs").get_to(window.tabs);
}

void to_json(nlohmann::json& j, const OpenTabsSnapshot& snapshot) {
    j = {
        {"browser", snapshot.browser}, {"pid", snapshot.pid}, {"windows", snapshot.windows}, {"notes", snapshot.notes}};
}

void from_json(const nlohmann::json& j, OpenTabsSnapshot& snapshot) {
    j.at("browser").get_to(snapshot.browser);
    j.at("pid").get_to(snapshot.pid);
    j.at("windows").get_to(snapshot.windows);
    j.at("notes").get_to(snapshot.notes);
}

namespace OpenTabs {

namespace {

std::optional<std::int64_t> decimal(std::string_view text) {
    // `from_chars` reads a leading minus but no plus, so one plus is removed first: "+5" gives 5,
    // "++5" nothing.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.starts_with('+')) return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number in range: "12a" stops early and is refused, as is a value
    // too large for 64 bits.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::vector<OpenWindow> attach(std::vector<OpenWindow> windows, const std::map<std::int64_t, std::string>& owners,
                               const std::vector<BrowserProfile>& profiles) {
    for (auto& window : windows) {
        // With a single profile the owners are not consulted, so window ids that are not numbers
        // get it too.
        if (profiles.size() == 1) {
            window.profile = profiles.front().id;
        } else if (auto id = decimal(window.id)) {
            auto owner = owners.find(*id);
            // A numeric id without an owner clears the profile the window came with, while an id
            // that is not a number leaves it as it was.
            window.profile = owner != owners.end() ? std::optional(owner->second) : std::nullopt;
        }
    }
    return windows;
}

std::vector<OpenTabsSnapshot> snapshot(const BrowserCatalog&, const std::optional<std::string>&) {
    // The running applications are asked through the scripting bridge, which this
    // platform does not have.
    return {};
}

std::optional<std::string> frontWindowID(const BrowserTarget& target, const BrowserCatalog& catalog,
                                         std::chrono::milliseconds limit) {
    // Captured by copy, so the task does not depend on the caller's objects should it outlast the
    // limit.
    auto answer = withTimeout(limit, [target, catalog]() -> std::optional<std::string> {
        auto snapshots = snapshot(catalog, target.browser);
        if (snapshots.empty()) return std::nullopt;
        const OpenWindow* window = snapshots.front().frontWindow(target.profile);
        if (!window) return std::nullopt;
        return window->id;
    });
    // The outer optional is empty when no answer came, the inner one when no window was found;
    // both become nothing.
    return answer.value_or(std::nullopt);
}

}  // namespace OpenTabs
}  // namespace qg
