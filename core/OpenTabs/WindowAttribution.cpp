/*
 * Decides which profile each listed window belongs to. For scripted windows, the profile name in a
 * title is weighed against the addresses in the profiles' session files; for DevTools windows, the
 * tabs of each browser context are pooled and compared with those addresses. Both paths share the
 * address vote in sessionProfile, and both prefer an unknown result to a guess when the evidence
 * conflicts.
 */
#include "OpenTabs/WindowAttribution.hpp"

#include "OpenTabs/OpenWindows.hpp"
#include "Support/Unicode.hpp"
#include "Support/UnicodeText.hpp"

#include <algorithm>

namespace qg::WindowAttribution {

namespace {

constexpr std::string_view separator = " - ";

// Drops zero-width characters before trimming, since parts and page titles are later compared for
// exact equality and an invisible character would make equal titles differ.
std::string cleanTitle(std::string_view title) {
    std::u32string kept;
    for (char32_t c : Unicode::codePoints(title))
        if (c != 0x200B && c != 0x200C && c != 0x200D && c != 0x2060 && c != 0xFEFF) kept.push_back(c);
    return Unicode::trimWhiteSpace(UnicodeText::utf8(kept));
}

// Gives at least one part, even for empty text, so callers may read the first without a check.
std::vector<std::string> parts(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size())
        result.push_back(text.substr(start, at - start));
    result.push_back(text.substr(start));
    return result;
}

// The count must not exceed the size of the list.
std::string joinedParts(const std::vector<std::string>& list, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += (i ? std::string(separator) : "") + list[i];
    return text;
}

bool isName(const std::string& part, const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), part) != names.end();
}

bool containsIgnoringCase(const std::string& text, const std::string& lowerNeedle) {
    return Unicode::lower(text).find(lowerNeedle) != std::string::npos;
}

std::optional<std::string> single(const std::vector<const BrowserProfile*>& profiles) {
    if (profiles.size() == 1) return profiles.front()->id;
    return std::nullopt;
}

std::vector<const BrowserProfile*> named(std::string_view name, const std::vector<BrowserProfile>& among) {
    std::vector<const BrowserProfile*> found;
    for (const auto& p : among)
        if (p.name == name) found.push_back(&p);
    return found;
}

// A title alone is enough, but a session that points to another profile makes the result unknown
// instead of letting either side win.
Result combine(const std::string& titleProfile, const std::optional<std::string>& sessionProfile) {
    if (!sessionProfile || *sessionProfile == titleProfile) return Result::profile(titleProfile);
    return Result::unknown();
}

}  // namespace

// Each name is compared with a whole title part, so a channel that may also show the plain name
// needs both in its list.
std::optional<std::vector<std::string>> appNames(std::string_view desktopID) {
    using Names = std::vector<std::string>;
    if (desktopID == "com.google.Chrome") return Names{"Google Chrome"};
    if (desktopID == "com.google.Chrome.beta") return Names{"Google Chrome Beta", "Google Chrome"};
    if (desktopID == "com.google.Chrome.dev") return Names{"Google Chrome Dev", "Google Chrome"};
    if (desktopID == "com.google.Chrome.canary") return Names{"Google Chrome Canary", "Google Chrome"};
    if (desktopID == "org.chromium.Chromium") return Names{"Chromium"};
    if (desktopID == "com.brave.Browser" || desktopID == "com.brave.Browser.beta" ||
        desktopID == "com.brave.Browser.nightly")
        return Names{"Brave", "Brave Browser"};
    // The order of title parts depends on this list: attribute looks for "Microsoft Edge" in it to
    // expect the profile before the application name.
    if (desktopID == "com.microsoft.edgemac" || desktopID == "com.microsoft.edgemac.Beta" ||
        desktopID == "com.microsoft.edgemac.Dev" || desktopID == "com.microsoft.edgemac.Canary")
        return Names{"Microsoft Edge", "Microsoft Edge Beta", "Microsoft Edge Dev", "Microsoft Edge Canary"};
    if (desktopID == "com.vivaldi.Vivaldi") return Names{"Vivaldi"};
    return std::nullopt;
}

Split split(std::string_view title, const std::vector<std::string>& appNames, bool profileAfterApp) {
    std::string clean = cleanTitle(title);
    auto list = parts(clean);
    const std::size_t n = list.size();
    if (n < 2 || appNames.empty()) return {clean, std::nullopt};
    if (profileAfterApp) {
        // "A - B - Google Chrome - Work" gives page "A - B" and profile "Work". Three parts are
        // required so that something is left for the page.
        if (n >= 3 && isName(list[n - 2], appNames)) return {joinedParts(list, n - 2), list[n - 1]};
        if (isName(list[n - 1], appNames)) return {joinedParts(list, n - 1), std::nullopt};
        return {clean, std::nullopt};
    }
    if (isName(list[n - 1], appNames)) {
        // "Mail - Work - Microsoft Edge" gives page "Mail" and profile "Work". Whether the middle
        // part really names a profile is only found out later, by the lookup in profile.
        if (n >= 3) return {joinedParts(list, n - 2), list[n - 2]};
        return {list[0], std::nullopt};
    }
    return {clean, std::nullopt};
}

std::optional<std::string> profile(std::string_view name, const std::vector<BrowserProfile>& among) {
    auto exact = named(name, among);
    // Two profiles with the same exact name end the search with nothing; the account in brackets
    // is tried only if no exact name exists.
    if (!exact.empty()) return single(exact);
    if (!name.ends_with(')')) return std::nullopt;
    // The last bracket counts, so a profile name may itself contain brackets. "Work (Ann)" has its
    // " (" at 4 and 10 characters, so the inner text starts at 6 and has 10 - 4 - 3 = 3
    // characters, "Ann".
    auto open = name.rfind(" (");
    if (open == std::string_view::npos) return std::nullopt;
    auto base = name.substr(0, open);
    auto inner = name.substr(open + 2, name.size() - open - 3);
    auto candidates = named(base, among);
    // If only one profile has the base name, it is taken without checking the account.
    if (candidates.size() == 1) return candidates.front()->id;
    const std::string needle = Unicode::lower(inner);
    std::vector<const BrowserProfile*> kept;
    for (const auto* candidate : candidates) {
        bool matches = candidate->email && containsIgnoringCase(*candidate->email, needle);
        for (const auto& account : candidate->googleAccounts)
            matches = matches || containsIgnoringCase(account, needle);
        if (matches) kept.push_back(candidate);
    }
    return single(kept);
}

std::optional<std::string> sessionProfile(const OpenWindows::Window& window, const SessionURLs& sessionURLs) {
    if (sessionURLs.empty()) return std::nullopt;
    std::vector<std::string> addresses;
    for (const auto& tab : window.tabs) {
        // Lower case serves only the scheme test; the address itself keeps its case. Its fragment
        // is cut off, so a session address matches only if it is stored without one.
        std::string lower = Unicode::asciiLower(tab.url);
        if (lower.starts_with("http://") || lower.starts_with("https://"))
            addresses.push_back(tab.url.substr(0, tab.url.find('#')));
    }
    if (addresses.empty()) return std::nullopt;
    std::map<std::string, std::size_t> votes;
    // An address votes only if exactly one profile has it. Addresses found in several profiles or
    // in none cast no vote but still count in the total below.
    for (const auto& address : addresses) {
        const std::string* owner = nullptr;
        int owners = 0;
        for (const auto& [id, urls] : sessionURLs)
            if (urls.contains(address)) {
                owner = &id;
                ++owners;
            }
        if (owners == 1) ++votes[*owner];
    }
    // Votes for two profiles are a conflict and give nothing. With one profile left, 2 votes among
    // 4 addresses suffice (4 >= 4), while 2 among 5 do not (4 < 5).
    if (votes.size() != 1) return std::nullopt;
    const auto& [id, count] = *votes.begin();
    if (2 * count >= addresses.size()) return id;
    return std::nullopt;
}

std::vector<Result> attribute(const std::vector<OpenWindows::Window>& windows, const CatalogBrowser& browser,
                              bool sharedApp, const Evidence& evidence) {
    auto names = appNames(browser.definition.id);
    // If the catalog id is not in the table, the desktop id of the first window is tried. Without
    // names, split leaves each title whole as the page.
    if (!names) names = appNames(windows.empty() ? std::string() : windows.front().desktopID);
    const std::vector<std::string> appNameList = names.value_or(std::vector<std::string>{});
    const bool profileAfterApp = !isName("Microsoft Edge", appNameList);
    std::vector<Split> desktop;
    for (const auto& title : evidence.desktopTitles) desktop.push_back(split(title, appNameList, profileAfterApp));
    std::vector<Split> listed;
    for (const auto& window : windows) listed.push_back(split(window.title, appNameList, profileAfterApp));

    const auto& profiles = browser.profiles;
    std::vector<Result> results;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto& window = windows[i];
        // The order of these cases matters: a private window stays private even if the browser has
        // a single profile, and a shared application is ruled out before that single profile could
        // be assumed.
        if (window.isPrivate) {
            results.push_back(Result::privateWindow());
        } else if (profiles.empty()) {
            results.push_back(sharedApp ? Result::unknown() : Result::noProfiles());
        } else if (sharedApp) {
            results.push_back(Result::unknown());
        } else if (profiles.size() == 1) {
            results.push_back(Result::profile(profiles.front().id));
        } else {
            const auto& own = listed[i];
            auto session = sessionProfile(window, evidence.sessionURLs);
            std::optional<Result> decided;
            if (own.profile) {
                // A name that matches no profile leaves the decision open, so the session can
                // still settle it below.
                if (auto titled = profile(*own.profile, profiles)) decided = combine(*titled, session);
            } else if (!own.page.empty()) {
                // The title shows no profile, so desktop titles with the same page are consulted.
                // They count only if there are as many as listed windows with that page and all
                // resolve to one profile. Two "Inbox" windows against three desktop titles prove
                // nothing. The count includes this window and is at least 1, so equal sizes also
                // guarantee that ids has a first element.
                auto samePage = std::count_if(listed.begin(), listed.end(),
                                              [&](const Split& other) { return other.page == own.page; });
                std::vector<std::string> ids;
                for (const auto& other : desktop)
                    if (other.page == own.page)
                        ids.push_back(other.profile ? profile(*other.profile, profiles).value_or("") : "");
                if (static_cast<std::size_t>(samePage) == ids.size() && !ids.front().empty() &&
                    std::all_of(ids.begin(), ids.end(), [&](const std::string& id) { return id == ids.front(); }))
                    decided = combine(ids.front(), session);
            }
            // A conflict found by combine is already a decision and is not overridden by the
            // session here.
            if (!decided) decided = session ? Result::profile(*session) : Result::unknown();
            results.push_back(*decided);
        }
    }
    return results;
}

std::vector<Result> attributeByContext(
    const std::vector<std::pair<OpenWindows::Window, std::optional<std::string>>>& windows,
    const CatalogBrowser& browser, const SessionURLs& sessionURLs, const std::optional<std::string>& defaultContext) {
    // With one profile, every context but the default one is off the record.
    if (defaultContext && browser.profiles.size() <= 1) {
        std::vector<std::pair<OpenWindows::Window, std::optional<std::string>>> own;
        for (const auto& listed : windows)
            if (!listed.second || *listed.second == *defaultContext) own.push_back(listed);
        // If no window is left out, the general path below handles them all. The inner call passes
        // no default context, so it cannot come back to this branch.
        if (own.size() < windows.size()) {
            auto ownResults = attributeByContext(own, browser, sessionURLs);
            std::vector<Result> results;
            std::size_t next = 0;
            // This test must stay the same as the one that filled own, because next steps through
            // its results in that order.
            for (const auto& [window, context] : windows)
                results.push_back(!context || *context == *defaultContext ? ownResults[next++]
                                                                          : Result::privateWindow());
            return results;
        }
    }
    const auto& profiles = browser.profiles;
    if (profiles.empty()) return std::vector<Result>(windows.size(), Result::unknown());
    std::map<std::string, OpenWindows::Window> contexts;  // all tabs of a context in one window
    bool everyWindowHasContext = true;
    for (const auto& [window, context] : windows) {
        if (!context) {
            everyWindowHasContext = false;
            continue;
        }
        auto& all = contexts[*context];
        all.tabs.insert(all.tabs.end(), window.tabs.begin(), window.tabs.end());
    }
    // A single profile is assumed without session evidence only if every window has a context and
    // they all share it; a second context could be something else.
    if (profiles.size() == 1 && everyWindowHasContext && contexts.size() <= 1)
        return std::vector<Result>(windows.size(), Result::profile(profiles.front().id));
    std::map<std::string, std::string> profileOf;
    // Counts how many contexts point to each profile. If two contexts both resolve to the same
    // profile, its count is 2 and the windows of both stay unknown.
    std::map<std::string, int> claims;
    for (const auto& [context, all] : contexts)
        if (auto id = sessionProfile(all, sessionURLs)) {
            profileOf[context] = *id;
            ++claims[*id];
        }
    std::vector<Result> results;
    for (const auto& [window, context] : windows) {
        if (!context) {
            // Nothing ties it to other windows: its own pages decide.
            auto id = sessionProfile(window, sessionURLs);
            results.push_back(id ? Result::profile(*id) : Result::unknown());
            continue;
        }
        // A context without a session match has no entry here and also ends as unknown.
        auto found = profileOf.find(*context);
        if (found != profileOf.end() && claims[found->second] == 1)
            results.push_back(Result::profile(found->second));
        else
            results.push_back(Result::unknown());
    }
    return results;
}

}  // namespace qg::WindowAttribution
