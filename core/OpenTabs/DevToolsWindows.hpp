#pragma once

#include "Model/URL.hpp"
#include "OpenTabs/DevToolsSession.hpp"
#include "OpenTabs/OpenWindows.hpp"
#include "OpenTabs/WindowRef.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the open-windows feature asks of a browser with a DevTools port: its windows and
// tabs with their browser contexts, a link opened as a new tab of a chosen window, and a
// tab closed. Each operation opens its own session and closes it on every path; the limit
// bounds the whole operation and ends it with `Failure::timedOut()`.
namespace qg::CDP {

// The most pages whose window one listing asks for, and the most windows it forms.
inline constexpr std::size_t maxWindowLookups = 2000;
inline constexpr std::size_t maxWindows = 40;

// One page of the browser as DevTools reports it.
struct Target {
    std::string targetId;  // never empty
    std::string type;      // "page"
    std::string title;
    std::string url;
    std::optional<std::string> browserContextId;

    bool operator==(const Target&) const = default;
};

// The pages of one listing, in the browser's order, and the window of each page whose
// window was asked for and given.
struct Listing {
    std::vector<Target> targets;
    std::map<std::string, std::int64_t> windowOf;
    // The browser context of the profile the browser started with, asked only where the
    // pages lie in two or more contexts: a context other than it is another profile's or
    // an off-the-record (incognito or guest) one.
    std::optional<std::string> defaultContext;

    bool operator==(const Listing&) const = default;
};

// Keys are the field names; optional fields only when present.
void to_json(nlohmann::json& j, const Target& target);
void from_json(const nlohmann::json& j, Target& target);
void to_json(nlohmann::json& j, const Listing& listing);
void from_json(const nlohmann::json& j, Listing& listing);

// A listed window with its browser context.
using ListedWindow = std::pair<OpenWindows::Window, std::optional<std::string>>;

// The browser's pages and the windows of the first 2,000 of them, with the default
// browser context where the pages lie in several. A browser-level
// WebSocket path the browser wrote down saves asking for its version document (see
// `Session::open`).
Listing list(const Endpoint& endpoint, std::chrono::milliseconds limit,
             const std::optional<std::string>& browserPath = std::nullopt);
// The same in a session whose opening was begun already (see `Session::begin`).
Listing list(Session::Opening opening);

// The page targets of a "Target.getTargets" result: type "page", a non-empty id and an
// address that is not a "devtools://" one, in order.
std::vector<Target> pages(const nlohmann::json& getTargetsResult);

// The listing's windows in order of first appearance, at most 40, each with its first 50
// tabs, a DevTools reference to it and the browser context all its pages share (none when
// they differ). Pages without a window are left out.
std::vector<ListedWindow> windows(const Listing& listing, std::string_view desktopID, int port, std::int32_t pid);

// Opens the link as a new tab of the window: the window's tab is activated, the tab is
// created in the window's browser context (once more without it when refused). Returns
// the notes for the decision log. Only the window's browser process is asked: where it
// no longer listens on the window's port, `Failure::noEndpoint()` (see `browserEndpoint`).
std::vector<std::string> open(const URL& url, const WindowRef& window, std::chrono::milliseconds limit);

// Closes the page with the target id.
void closeTarget(const Endpoint& endpoint, const std::string& targetID, std::chrono::milliseconds limit);

}  // namespace qg::CDP
