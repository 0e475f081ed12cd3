#include "OpenTabs/OpenWindows.hpp"

#include "Support/Unicode.hpp"

#include <algorithm>
#include <charconv>

namespace qg::OpenWindows {

namespace {

constexpr std::string_view recordSeparator = "\x1E";
constexpr std::string_view fieldSeparator = "\x1F";

std::vector<std::string> splitAt(std::string_view text, std::string_view separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + separator.size())
        parts.emplace_back(text.substr(start, at - start));
    parts.emplace_back(text.substr(start));
    return parts;
}

std::string joined(const std::vector<std::string>& parts, std::size_t from, std::string_view separator) {
    std::string text;
    for (std::size_t i = from; i < parts.size(); ++i) {
        if (i > from) text += separator;
        text += parts[i];
    }
    return text;
}

std::string_view trimBlanks(std::string_view text) {
    auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<std::int64_t> integer(std::string_view text) {
    text = trimBlanks(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Trimmed of white space and line breaks; AppleScript's "missing value" becomes empty.
std::string listedText(std::string_view text) {
    std::string trimmed = Unicode::trimWhiteSpace(text);
    return trimmed == "missing value" ? std::string() : trimmed;
}

}  // namespace

std::vector<Window> parse(std::string_view output, std::string_view desktopID) {
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.remove_suffix(1);
    std::vector<Window> windows;
    for (const auto& record : splitAt(output, recordSeparator)) {
        auto fields = splitAt(record, fieldSeparator);
        if (fields[0] == "W" && fields.size() >= 6) {
            auto id = integer(fields[1]);
            if (!id) continue;
            std::string mode = Unicode::asciiLower(trimBlanks(fields[2]));
            Window window(std::string(desktopID), *id, listedText(joined(fields, 5, fieldSeparator)),
                          mode == "incognito", {}, std::max<std::int64_t>(integer(fields[4]).value_or(0), 0),
                          integer(fields[3]).value_or(0));
            windows.push_back(std::move(window));
        } else if (fields[0] == "T" && fields.size() >= 3 && !windows.empty() &&
                   windows.back().tabs.size() < maxTabsPerWindow) {
            auto& window = windows.back();
            window.tabs.push_back({listedText(joined(fields, 2, fieldSeparator)), listedText(fields[1])});
            window.tabCount = std::max(window.tabCount, static_cast<std::int64_t>(window.tabs.size()));
        }
    }
    return windows;
}

ListOutcome outcome(std::int32_t status, std::string_view output, std::string_view error, bool timedOut,
                    std::string_view desktopID) {
    if (timedOut) return {ListOutcome::TimedOut{}};
    if (error.find("-1743") != std::string_view::npos) return {ListOutcome::NotAuthorized{}};
    if (error.find("-1712") != std::string_view::npos) return {ListOutcome::TimedOut{}};
    if (status == 0) return {ListOutcome::Windows{parse(output, desktopID)}};
    std::string message = Unicode::trimWhiteSpace(error);
    if (message.empty()) message = "the listing exited with status " + std::to_string(status);
    return {ListOutcome::Failed{std::move(message)}};
}

ListOutcome outcome(const ScriptRunner::Result& run, std::string_view desktopID) {
    return outcome(run.status, run.output, run.error, run.timedOut, desktopID);
}

Summary summary(const Window& window, std::size_t limit, std::size_t maxLength) {
    maxLength = std::max<std::size_t>(maxLength, 1);
    Summary result;
    for (const auto& tab : window.tabs) {
        if (result.items.size() >= limit) break;
        std::string text = tab.title;
        if (text.empty()) text = tab.host().value_or(tab.url);
        if (text.empty()) continue;
        auto characters = Unicode::graphemes(text);
        if (characters.size() > maxLength) {
            std::string cut;
            for (std::size_t i = 0; i + 1 < maxLength; ++i) cut += characters[i];
            text = std::string(trimBlanks(cut)) + "\u2026";
        }
        result.items.push_back(std::move(text));
    }
    result.more = std::max<std::int64_t>(window.tabCount - static_cast<std::int64_t>(result.items.size()), 0);
    return result;
}

std::vector<Group> groups(const std::vector<Entry>& entries, const BrowserCatalog& catalog) {
    std::vector<Group> result;
    for (const auto& entry : entries) {
        auto same = std::find_if(result.begin(), result.end(), [&](const Group& group) {
            return group.browser == entry.browser && group.attribution == entry.attribution &&
                   group.process == entry.process;
        });
        if (same != result.end())
            same->entries.push_back(entry);
        else
            result.push_back({entry.browser, entry.attribution, {entry}, entry.process, entry.dataDir});
    }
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
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    result.clear();
    for (auto& [key, group] : ranked) result.push_back(std::move(group));
    return result;
}

std::optional<CatalogMatch> catalogBrowser(
    std::string_view desktopID, const BrowserCatalog& catalog,
    const std::function<std::optional<std::string>(const std::string&)>& bundleIDOfApp) {
    std::vector<const CatalogBrowser*> candidates;
    for (const auto& browser : catalog.browsers) {
        const auto& definition = browser.definition;
        if (definition.id == desktopID || (bundleIDOfApp && bundleIDOfApp(definition.appPath) == desktopID))
            candidates.push_back(&browser);
    }
    for (const auto* candidate : candidates)
        if (candidate->definition.id == desktopID)
            return CatalogMatch{*candidate, candidate->definition.explicitUserDataDir || candidates.size() > 1};
    if (candidates.size() == 1)
        return CatalogMatch{*candidates.front(), candidates.front()->definition.explicitUserDataDir};
    return std::nullopt;
}

}  // namespace qg::OpenWindows
