/*
 * Prepares collected windows for presentation. It shortens a window's tabs to a few labels,
 * gathers entries into groups sorted in catalog order, and finds the catalog browser a desktop id
 * stands for.
 */
#include "OpenTabs/OpenWindows.hpp"

#include "Support/Unicode.hpp"

#include <algorithm>

namespace qg::OpenWindows {

namespace {

std::string_view trimBlanks(std::string_view text) {
    auto first = text.find_first_not_of(" \t");
    // Text of blanks alone must return here, since substr would throw for a start of npos.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

Summary summary(const Window& window, std::size_t limit, std::size_t maxLength) {
    // A limit of 0 counts as 1, which reduces a longer label to the ellipsis alone.
    maxLength = std::max<std::size_t>(maxLength, 1);
    Summary result;
    for (const auto& tab : window.tabs) {
        if (result.items.size() >= limit) break;
        std::string text = tab.title;
        // An untitled tab is labelled by its host, or by its address if it has none. A tab with
        // neither is skipped but still counts towards the remainder below.
        if (text.empty()) text = tab.host().value_or(tab.url);
        if (text.empty()) continue;
        auto characters = Unicode::graphemes(text);
        if (characters.size() > maxLength) {
            std::string cut;
            // One place is kept for the ellipsis, and whole graphemes are taken so that no
            // character is split. With a maximum of 7, "Hello world" is cut to "Hello ", trimmed,
            // and becomes "Hello…".
            for (std::size_t i = 0; i + 1 < maxLength; ++i) cut += characters[i];
            text = std::string(trimBlanks(cut)) + "\u2026";
        }
        result.items.push_back(std::move(text));
    }
    // With 10 tabs and 3 labels this gives 7; the floor of 0 covers a tab count smaller than the
    // number of labels.
    result.more = std::max<std::int64_t>(window.tabCount - static_cast<std::int64_t>(result.items.size()), 0);
    return result;
}

std::vector<Group> groups(const std::vector<Entry>& entries, const BrowserCatalog& catalog) {
    std::vector<Group> result;
    for (const auto& entry : entries) {
        // Browser, attribution and process together form the key. The data directory is not
        // compared: a group keeps that of its first entry.
        auto same = std::find_if(result.begin(), result.end(), [&](const Group& group) {
            return group.browser == entry.browser && group.attribution == entry.attribution &&
                   group.process == entry.process;
        });
        if (same != result.end())
            same->entries.push_back(entry);
        else
            result.push_back({entry.browser, entry.attribution, {entry}, entry.process, entry.dataDir});
    }
    // Sorts by catalog position, then by attribution. With two profiles the second number is 0 or
    // 1 for a known profile, 2 for a profile missing from the catalog, 3 for no profiles, 4 for
    // unknown and 5 for private. A browser missing from the catalog comes last.
    auto rank = [&](const Group& group) {
        const auto& browsers = catalog.browsers;
        auto at = std::find_if(browsers.begin(), browsers.end(),
                               [&](const CatalogBrowser& b) { return b.definition.id == group.browser; });
        std::size_t first = static_cast<std::size_t>(at - browsers.begin());
        const std::vector<BrowserProfile> none;
        const auto& profiles = at != browsers.end() ? at->profiles : none;
        const std::size_t p = profiles.size();
        std::size_t second = p + 2;
        if (auto* profile = std::get_if<WindowAttribution::Result::Profile>(&group.attribution.value)) {
            auto found = std::find_if(profiles.begin(), profiles.end(),
                                      [&](const BrowserProfile& candidate) { return candidate.id == profile->id; });
            second = static_cast<std::size_t>(found - profiles.begin());
        } else if (std::holds_alternative<WindowAttribution::Result::NoProfiles>(group.attribution.value)) {
            second = p + 1;
        } else if (std::holds_alternative<WindowAttribution::Result::PrivateWindow>(group.attribution.value)) {
            second = p + 3;
        }
        return std::pair{first, second};
    };
    std::vector<std::pair<std::pair<std::size_t, std::size_t>, Group>> ranked;
    for (auto& group : result) ranked.emplace_back(rank(group), std::move(group));
    // Stability keeps groups of equal rank, such as one profile in two processes, in the order
    // they were first met.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    result.clear();
    for (auto& [key, group] : ranked) result.push_back(std::move(group));
    return result;
}

std::optional<CatalogMatch> catalogBrowser(
    std::string_view desktopID, const BrowserCatalog& catalog,
    const std::function<std::optional<std::string>(const std::string&)>& desktopIDOfApp) {
    std::vector<const CatalogBrowser*> candidates;
    for (const auto& browser : catalog.browsers) {
        const auto& definition = browser.definition;
        if (definition.id == desktopID || (desktopIDOfApp && desktopIDOfApp(definition.appPath) == desktopID))
            candidates.push_back(&browser);
    }
    // An exact id wins over browsers that merely share the application, but the flag is then set
    // if there are several candidates. Without an exact id, several candidates are ambiguous and
    // give nothing.
    for (const auto* candidate : candidates)
        if (candidate->definition.id == desktopID)
            return CatalogMatch{*candidate, candidate->definition.explicitUserDataDir || candidates.size() > 1};
    if (candidates.size() == 1)
        return CatalogMatch{*candidates.front(), candidates.front()->definition.explicitUserDataDir};
    return std::nullopt;
}

}  // namespace qg::OpenWindows
