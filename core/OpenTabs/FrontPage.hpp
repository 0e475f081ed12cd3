#pragma once

#include "OpenTabs/DevToolsSession.hpp"
#include "OpenTabs/DevToolsWindows.hpp"

#include <chrono>
#include <optional>
#include <string_view>

// The tab a Chromium-family browser shows in front, as its DevTools tell it.
namespace qg::CDP {

// The most bytes of a page list read; a longer one is refused.
inline constexpr std::size_t maxPageList = 16 * 1024 * 1024;

// The first page of a "/json/list" document: the browser lists its pages the one shown
// last first, so that is the tab in front. DevTools' own pages are passed over; anything
// else that is not a page (a worker, an extension's background) too. Nothing for an
// empty list or bytes that are not such a list.
std::optional<Target> frontPage(std::string_view listDocument);

// Reads the endpoint's page list and gives its front page; throws as `readDocument` does.
std::optional<Target> frontPage(const Endpoint& endpoint, std::chrono::milliseconds limit);

}  // namespace qg::CDP
