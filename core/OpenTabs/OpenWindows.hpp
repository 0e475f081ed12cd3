#pragma once

#include "Model/BrowserTarget.hpp"
#include "OpenTabs/WindowAttribution.hpp"
#include "OpenTabs/WindowRef.hpp"
#include "Support/Hash.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg::OpenWindows {

// Which AppleScript dictionary a browser speaks.
enum class Kind { chromium, safari };

// The most tabs a listed window keeps.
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
    std::string bundleID;
    std::int64_t windowID = 0;  // the AppleScript window id, or the DevTools one
    std::string title;
    bool isPrivate = false;
    std::vector<Tab> tabs;         // the first tabs, in tab order
    std::int64_t tabCount = 0;     // all tabs, also those not stored
    std::int64_t activeIndex = 0;  // 1-based; 0 when the browser gives none
    std::optional<CDP::WindowRef> cdp;

    Window() = default;
    // An absent tab count is the number of given tabs; `cdp` starts absent.
    Window(std::string bundleID, std::int64_t windowID, std::string title, bool isPrivate, std::vector<Tab> tabs,
           std::optional<std::int64_t> tabCount, std::int64_t activeIndex)
        : bundleID(std::move(bundleID)), windowID(windowID), title(std::move(title)), isPrivate(isPrivate),
          tabs(std::move(tabs)), tabCount(tabCount.value_or(static_cast<std::int64_t>(this->tabs.size()))),
          activeIndex(activeIndex) {}

    // bundle id "#" window id, with the DevTools port between them when listed through DevTools.
    std::string id() const;
    // The active tab's title, else the window's title, else the first tab's host or address.
    std::string displayTitle() const;

    bool operator==(const Window&) const = default;
};

// A listed window with the catalog browser it belongs to and its profile attribution.
struct Entry {
    Window window;
    std::string browser;  // catalog browser id (may differ from window.bundleID)
    WindowAttribution::Result attribution;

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

    // The browser id, "|" and the attribution ("profile:<id>", "noProfiles", "privateWindow", "unknown").
    std::string id() const;

    bool operator==(const Group&) const = default;
};

// The dictionary a browser speaks, after its tab property; nothing when it cannot be scripted.
std::optional<Kind> kind(std::string_view bundleID);
bool isSupported(std::string_view bundleID);

// The lines of the script that opens its second argument as a new tab of the
// window whose id is its first argument, makes it the active tab, raises the
// window and, unless in the background, activates the browser. Nothing for a
// browser that cannot be scripted so.
std::optional<std::vector<std::string>> openScript(std::string_view bundleID, bool background);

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
        qg::hashCombineValue(seed, w.bundleID);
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
        return seed;
    }
};
