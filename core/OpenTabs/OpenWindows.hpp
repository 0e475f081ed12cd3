#pragma once

#include "Catalog/BrowserCatalog.hpp"
#include "Model/BrowserTarget.hpp"
#include "OpenTabs/ScriptRunner.hpp"
#include "OpenTabs/WindowAttribution.hpp"
#include "OpenTabs/WindowRef.hpp"
#include "Support/Hash.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qg::OpenWindows {

// How a browser's windows are listed: as Chromium's, or as Safari's (by script on macOS).
enum class Kind { chromium, safari };

// The most windows listed per browser, and the most tabs a listed window keeps.
inline constexpr std::size_t maxWindows = 40;
inline constexpr std::size_t maxTabsPerWindow = 50;

// One listed tab.
struct Tab {
    std::string title;  // empty when the browser gives none
    std::string url;    // as the browser reports it, not parsed

    // The host of an http or https address, decoded, lower-cased, without one leading
    // "www."; nothing for any other address or an empty host.
    std::optional<std::string> host() const;

    bool operator==(const Tab&) const = default;
};

// One listed browser window.
struct Window {
    std::string desktopID;
    std::int64_t windowID = 0;  // the scripted listing's window id, or the DevTools one
    std::string title;
    bool isPrivate = false;
    std::vector<Tab> tabs;         // the first tabs, in tab order
    std::int64_t tabCount = 0;     // all tabs, also those not stored
    std::int64_t activeIndex = 0;  // 1-based; 0 when the browser gives none
    std::optional<CDP::WindowRef> cdp;

    Window() = default;
    // An absent tab count is the number of given tabs; `cdp` starts absent.
    Window(std::string desktopID, std::int64_t windowID, std::string title, bool isPrivate, std::vector<Tab> tabs,
           std::optional<std::int64_t> tabCount, std::int64_t activeIndex)
        : desktopID(std::move(desktopID)), windowID(windowID), title(std::move(title)), isPrivate(isPrivate),
          tabs(std::move(tabs)), tabCount(tabCount.value_or(static_cast<std::int64_t>(this->tabs.size()))),
          activeIndex(activeIndex) {}

    // desktop id "#" window id, with the DevTools port between them when listed through DevTools.
    std::string id() const;
    // The active tab's title, else the window's title, else the first tab's host or address.
    std::string displayTitle() const;

    bool operator==(const Window&) const = default;
};

// A listed window with the catalog browser it belongs to and its profile attribution.
struct Entry {
    Window window;
    std::string browser;  // catalog browser id (may differ from window.desktopID)
    WindowAttribution::Result attribution;
    // When the browser's windows come from two or more of its processes: the process the
    // window is in, and that process's own data folder (none for its default one).
    std::optional<std::int32_t> process;
    std::optional<std::string> dataDir;
    // The display the window's process runs on, when it is another than this
    // application's (":1", "wayland-1"; "?" where which one is not known, "" for none).
    std::optional<std::string> display;

    std::string id() const { return window.id(); }
    // The browser, the attributed profile, and private mode for a private window.
    BrowserTarget target() const;

    bool operator==(const Entry&) const = default;
};

// The entries shown under one header: one browser and one attribution.
struct Group {
    std::string browser;  // catalog browser id
    WindowAttribution::Result attribution;
    std::vector<Entry> entries;  // in listing order
    // The entries' process and its data folder, where the browser runs several (see `Entry`).
    std::optional<std::int32_t> process;
    std::optional<std::string> dataDir;

    // The browser id, "|" and the attribution ("profile:<id>", "noProfiles", "privateWindow",
    // "unknown"), then "|" and the process where it has one.
    std::string id() const;

    bool operator==(const Group&) const = default;
};

// The kind of a browser whose windows a listing script can read; nothing for one that
// cannot be scripted, which here is every browser.
std::optional<Kind> scriptedKind(std::string_view desktopID);

// The scripted listings of the running browsers among `desktopIDs` whose windows a
// listing script can read, each run under `limit`, by browser; begun at once where
// there are any. None here: no browser's windows can be scripted on this desktop.
std::future<std::map<std::string, ScriptRunner::Result>> scriptedListings(const std::vector<std::string>& desktopIDs,
                                                                          std::chrono::milliseconds limit);

// Up to `limit` short texts for the window's tabs, each at most `maxLength`
// characters, and how many tabs are left over.
struct Summary {
    std::vector<std::string> items;
    std::int64_t more = 0;
    bool operator==(const Summary&) const = default;
};
Summary summary(const Window& window, std::size_t limit, std::size_t maxLength);

// The entries grouped by browser, attribution and process, in catalog order of browsers,
// then profiles, then no profiles, unknown and private windows.
std::vector<Group> groups(const std::vector<Entry>& entries, const BrowserCatalog& catalog);

// The catalog browser a running application is, and whether the application is
// shared with other catalog browsers (or has its own data folder); nothing when it
// cannot be told apart.
struct CatalogMatch {
    CatalogBrowser browser;
    bool sharedApp = false;
    bool operator==(const CatalogMatch&) const = default;
};
std::optional<CatalogMatch> catalogBrowser(
    std::string_view desktopID, const BrowserCatalog& catalog,
    const std::function<std::optional<std::string>(const std::string&)>& desktopIDOfApp);

}  // namespace qg::OpenWindows

template <>
struct std::hash<qg::OpenWindows::Tab> {
    size_t operator()(const qg::OpenWindows::Tab& t) const noexcept {
        size_t seed = 0;
        qg::hashCombineValue(seed, t.title);
        qg::hashCombineValue(seed, t.url);
        return seed;
    }
};

template <>
struct std::hash<qg::OpenWindows::Window> {
    size_t operator()(const qg::OpenWindows::Window& w) const noexcept {
        size_t seed = 0;
        qg::hashCombineValue(seed, w.desktopID);
        qg::hashCombineValue(seed, w.windowID);
        qg::hashCombineValue(seed, w.title);
        qg::hashCombineValue(seed, w.isPrivate);
        for (const auto& tab : w.tabs) qg::hashCombineValue(seed, tab);
        qg::hashCombineValue(seed, w.tabCount);
        qg::hashCombineValue(seed, w.activeIndex);
        qg::hashCombineValue(seed, w.cdp);
        return seed;
    }
};

template <>
struct std::hash<qg::OpenWindows::Entry> {
    size_t operator()(const qg::OpenWindows::Entry& e) const noexcept {
        size_t seed = 0;
        qg::hashCombineValue(seed, e.window);
        qg::hashCombineValue(seed, e.browser);
        qg::hashCombineValue(seed, e.attribution);
        qg::hashCombineValue(seed, e.process);
        qg::hashCombineValue(seed, e.dataDir);
        qg::hashCombineValue(seed, e.display);
        return seed;
    }
};

template <>
struct std::hash<qg::OpenWindows::Group> {
    size_t operator()(const qg::OpenWindows::Group& g) const noexcept {
        size_t seed = 0;
        qg::hashCombineValue(seed, g.browser);
        qg::hashCombineValue(seed, g.attribution);
        for (const auto& entry : g.entries) qg::hashCombineValue(seed, entry);
        qg::hashCombineValue(seed, g.process);
        qg::hashCombineValue(seed, g.dataDir);
        return seed;
    }
};
