#pragma once

#include "OpenTabs/DevToolsSession.hpp"
#include "OpenTabs/DevToolsWindows.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The tab a Chromium-family browser shows in front, as its DevTools tell it.
namespace qg::CDP {

// The most bytes of a page list read; a longer one is refused.
inline constexpr std::size_t maxPageList = 16 * 1024 * 1024;

// The pages of a "/json/list" document in its order: the browser lists its pages the one
// shown last first. DevTools' own pages are passed over; anything else that is not a page
// (a worker, an extension's background) too. Empty for bytes that are not such a list.
std::vector<Target> pageList(std::string_view listDocument);

// The first page of a "/json/list" document (see `pageList`); nothing for none.
std::optional<Target> frontPage(std::string_view listDocument);

// The tab in front of the browser window the user has in front, or why it is not known.
struct FrontTab {
    enum class Miss {
        none,
        noPages,              // the browser shows no page
        noWindowMatches,      // the window in front is none of the browser's, as far as can be told
        severalWindowsMatch,  // two or more of its windows show a tab of that title
    };
    std::optional<Target> tab;
    std::optional<std::int64_t> windowID;  // the tab's window, where known
    Miss miss = Miss::none;
};

// The active tab of the browser window that the desktop has in front and titles
// `windowTitle` (a browser titles its window after the tab it shows: "Title - Browser").
// `shownLastFirst` are the browser's pages in "/json/list" order, `windowOf` the window
// of each page where it is known. The window is the one whose pages hold a title the
// window's title begins with (the longest such title); in it, the page of that title
// shown last. Where no page's title fits, or the desktop names no title, the front page
// is taken only when every page lies in one window; two windows that fit alike, or a
// page that fits without a known window beside another, take nothing.
FrontTab frontTabOfWindow(const std::vector<Target>& shownLastFirst,
                          const std::map<std::string, std::int64_t>& windowOf,
                          const std::optional<std::string>& windowTitle);

// Reads the endpoint's page list and its windows, both within `limit` in all, and gives the
// active tab of the window titled `windowTitle` (see `frontTabOfWindow`); throws as
// `readDocument` and `list` do, `Failure::timedOut()` once the limit has passed.
FrontTab frontTabOfWindow(const Endpoint& endpoint, const std::optional<std::string>& windowTitle,
                          std::chrono::milliseconds limit);

}  // namespace qg::CDP
