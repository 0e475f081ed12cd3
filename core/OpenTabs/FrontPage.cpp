/*
 * Finds the tab a browser shows in front by comparing the title of the desktop's front window with
 * the titles of the browser's pages. The page order comes from the "/json/list" document and the
 * window of each page from a separate DevTools listing; the two are joined by target id. The
 * overload taking an endpoint fetches both under one deadline, and the other decides from the data
 * alone.
 */
#include "OpenTabs/FrontPage.hpp"

#include <algorithm>
#include <set>

namespace qg::CDP {

using nlohmann::json;

namespace {

std::string textOr(const json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::vector<Target> pagesOf(const json& list) {
    std::vector<Target> pages;
    if (!list.is_array()) return pages;
    for (const auto& entry : list) {
        if (!entry.is_object() || textOr(entry, "type") != "page") continue;
        Target target;
        // This document calls the id "id" where `Target.getTargets` says "targetId"; the value is
        // later looked up in `windowOf`, which is keyed by the latter.
        target.targetId = textOr(entry, "id");
        target.type = "page";
        target.title = textOr(entry, "title");
        target.url = textOr(entry, "url");
        if (target.targetId.empty() || target.url.starts_with("devtools://")) continue;
        pages.push_back(std::move(target));
    }
    return pages;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    // A character that is not blank exists at this point, so the backward search cannot fail.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Whether a window titled `window` shows a tab titled `tab`: the browser puts the tab's
// title first, then its own name after a dash ("Title - Chromium", "Title - Chromium
// (Incognito)"), or the title alone.
bool titles(std::string_view window, std::string_view tab) {
    window = trimmed(window);
    tab = trimmed(tab);
    // An empty title is a prefix of every window title and would fit them all.
    if (tab.empty() || !window.starts_with(tab)) return false;
    const std::string_view rest = window.substr(tab.size());
    // The dash keeps a title from fitting a longer word: "Mail" fits "Mail - Chromium" but not
    // "Mailbox - Chromium".
    return rest.empty() || rest.starts_with(" - ") || rest.starts_with(" \u2014 ") || rest.starts_with(" \u2013 ");
}

}  // namespace

std::vector<Target> pageList(std::string_view listDocument) {
    // With exceptions switched off, malformed text parses to a discarded value, which is not an
    // array and so gives no pages.
    return pagesOf(json::parse(listDocument, nullptr, false));
}

std::optional<Target> frontPage(std::string_view listDocument) {
    auto pages = pageList(listDocument);
    if (pages.empty()) return std::nullopt;
    return std::move(pages.front());
}

FrontTab frontTabOfWindow(const std::vector<Target>& shownLastFirst,
                          const std::map<std::string, std::int64_t>& windowOf,
                          const std::optional<std::string>& windowTitle) {
    if (shownLastFirst.empty()) return {.miss = FrontTab::Miss::noPages};
    // A page without a known window counts as a window of its own: it may be any.
    using Window = std::pair<std::int64_t, std::string>;
    auto windowKey = [&](const Target& page) -> Window {
        auto found = windowOf.find(page.targetId);
        // A known window has an empty second part and an unknown one the page's id, so the two
        // kinds stay apart even if a real window id is 0.
        return found != windowOf.end() ? Window{found->second, {}} : Window{0, page.targetId};
    };
    const Target* fitting = nullptr;
    std::set<Window> fittingWindows;
    std::size_t longest = 0;
    if (windowTitle) {
        for (const Target& page : shownLastFirst) {
            if (!titles(*windowTitle, page.title)) continue;
            const std::size_t length = trimmed(page.title).size();
            if (length < longest) continue;
            // A longer fit discards the shorter ones. For "News - Today - Chromium", a page "News"
            // (4) gives way to "News - Today" (12), and its window is forgotten with it.
            if (length > longest) {
                longest = length;
                fitting = nullptr;
                fittingWindows.clear();
            }
            // Only the first page of the longest title is kept, the one shown last. The set goes
            // on collecting, so the same title in windows 3 and 5 is noticed as ambiguous.
            if (!fitting) fitting = &page;
            fittingWindows.insert(windowKey(page));
        }
    }
    auto found = [&](const Target& page) {
        auto window = windowOf.find(page.targetId);
        return FrontTab{.tab = page,
                        .windowID = window != windowOf.end() ? std::optional(window->second) : std::nullopt};
    };
    if (fittingWindows.size() == 1) return found(*fitting);
    if (fittingWindows.size() > 1) return {.miss = FrontTab::Miss::severalWindowsMatch};
    const Window first = windowKey(shownLastFirst.front());
    // Without a fitting title, one page of unknown window beside any other page is enough to fail
    // this test, as its key is its own.
    const bool oneWindow =
        std::ranges::all_of(shownLastFirst, [&](const Target& page) { return windowKey(page) == first; });
    if (oneWindow) return found(shownLastFirst.front());
    return {.miss = FrontTab::Miss::noWindowMatches};
}

FrontTab frontTabOfWindow(const Endpoint& endpoint, const std::optional<std::string>& windowTitle,
                          std::chrono::milliseconds limit) {
    const auto deadline = deadlineAfter(limit);
    const std::string document = readDocument(endpoint, "/json/list", maxPageList, deadline);
    // A long list takes its time to read as well: the deadline bounds that too.
    std::size_t events = 0;
    const json parsed = json::parse(
        document,
        [&](int, json::parse_event_t, json&) {
            // The clock is read once per 4,096 events to keep parsing cheap; the check after the
            // parse covers the events since the last reading.
            if (++events % 4096 == 0 && Clock::now() >= deadline) throw Failure::timedOut();
            return true;
        },
        false);
    if (Clock::now() >= deadline) throw Failure::timedOut();
    const std::vector<Target> pages = pagesOf(parsed);
    if (pages.empty()) return {.miss = FrontTab::Miss::noPages};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // `list` takes a duration, not a deadline. The cast cuts 0.4 ms down to 0, and time may have
    // run out since the last check, so at least 1 ms is passed.
    const Listing listing = list(endpoint, std::max(left, std::chrono::milliseconds(1)));
    return frontTabOfWindow(pages, listing.windowOf, windowTitle);
}

}  // namespace qg::CDP
