#pragma once

#include "Model/URL.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// Moving the front tab of one browser to another: the scripts that read the front
// tab and later close it, as argument lists for "/usr/bin/osascript".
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
    std::string browser;   // bundle identifier
    std::string windowID;  // the window's script id, as printed
    URL url;               // http or https
    // Where the tab was read over DevTools: the only way it can be closed on Linux.
    std::optional<DevToolsTab> devTools;

    Tab(std::string browser, std::string windowID, URL url)
        : browser(std::move(browser)), windowID(std::move(windowID)), url(std::move(url)) {}
    bool operator==(const Tab&) const = default;
};

// Whether the browser's current tab can be scripted.
bool isSupported(std::string_view desktopID);
// The script printing the front window's id, a line feed and its tab's URL; nothing
// for a browser whose tab cannot be scripted.
std::optional<std::vector<std::string>> readScript(std::string_view desktopID);
// The read script's output as a tab; nothing unless it is a window id and an http or
// https URL on two lines.
std::optional<Tab> parse(std::string_view output, std::string_view desktopID);
// The script closing the first tab of the tab's window whose URL is exactly the tab's
// URL (passed as the script's argument, never as script text).
std::vector<std::string> closeScript(const Tab& tab);

}  // namespace Bounce
}  // namespace qg
