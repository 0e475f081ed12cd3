#pragma once

#include "Model/URL.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace qg {

// Moving the front tab of one browser to another: the tab read, later closed once the
// link has opened elsewhere.
namespace Bounce {

// A tab as the browser's DevTools know it.
struct DevToolsTab {
    int port = 0;
    std::string targetID;
    std::int32_t pid = 0;  // the browser process listening on the port
    bool operator==(const DevToolsTab&) const = default;
};

// The front tab of a browser's front window.
struct Tab {
    std::string browser;   // the browser's id
    std::string windowID;  // the window's script id, as printed
    URL url;               // http or https
    // Where the tab was read over DevTools: the only way it can be closed on Linux.
    std::optional<DevToolsTab> devTools;

    Tab(std::string browser, std::string windowID, URL url)
        : browser(std::move(browser)), windowID(std::move(windowID)), url(std::move(url)) {}
    bool operator==(const Tab&) const = default;
};

}  // namespace Bounce
}  // namespace qg
