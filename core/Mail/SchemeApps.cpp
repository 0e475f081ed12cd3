/*
 * Works out which installed applications can open a link scheme, and asks for or sets the
 * desktop's handler through xdg-mime. The listing functions filter the desktop entries they are
 * given and run nothing. Queries and changes are built as launch plans and go through a
 * `HelperRun`, so a caller can put another runner in place of the real one. A failed query counts
 * as no handler, while a failed change reaches the caller.
 */
#include "Mail/SchemeApps.hpp"

#include "Input/LinkSchemes.hpp"
#include "Launch/LaunchCommand.hpp"
#include "Launch/Launcher.hpp"
#include "Model/AppIdentity.hpp"
#include "Support/Unicode.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace qg::SchemeApps {

namespace {

constexpr const char* xdgMime = "xdg-mime";

// The hyphen keeps the match to whole names: "quillgate-share" is ours, "quillgatex" is not. The
// bundle identifier is matched as a plain prefix.
bool isOurs(const std::string& id) {
    return id == AppIdentity::desktopID || id.rfind(std::string(AppIdentity::desktopID) + "-", 0) == 0 ||
           id.rfind(AppIdentity::bundleID, 0) == 0;
}

}  // namespace

bool isSchemeWord(std::string_view scheme) {
    if (scheme.empty()) return false;
    const std::string lower = Unicode::asciiLower(scheme);
    if (!(lower.front() >= 'a' && lower.front() <= 'z')) return false;
    return std::all_of(lower.begin(), lower.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

std::string runHelper(const LaunchPlan& plan) { return Launcher::output(plan); }

std::string mimeType(std::string_view scheme) { return "x-scheme-handler/" + Unicode::asciiLower(scheme); }

std::vector<App> declaring(const std::vector<DesktopEntry>& entries, std::string_view scheme, bool includeBrowsers) {
    const std::string type = mimeType(scheme);
    std::vector<App> out;
    std::set<std::string> seen;
    for (const auto& entry : entries) {
        // An id is marked as seen before the other tests, so its first entry settles the matter: a
        // later entry of the same id is skipped even if only that one declares the scheme.
        if (!seen.insert(entry.id).second) continue;
        if (std::find(entry.mimeTypes.begin(), entry.mimeTypes.end(), type) == entry.mimeTypes.end()) continue;
        if (isOurs(entry.id)) continue;
        if (!includeBrowsers && entry.handlesWebLinks()) continue;
        out.push_back({entry.id, entry.name});
    }
    return out;
}

std::vector<App> reachedBy(const std::optional<std::string>& handler, const std::vector<DesktopEntry>& entries,
                           std::string_view scheme) {
    if (!handler) return {};
    std::string id = *handler;
    if (constexpr std::string_view suffix = ".desktop"; id.ends_with(suffix)) id.resize(id.size() - suffix.size());
    // Our own program as handler only passes links on, so the answer is what it can pass them to.
    // Browsers are left out here as they are for a foreign handler below.
    if (isOurs(id)) return declaring(entries, scheme, false);
    auto entry = std::find_if(entries.begin(), entries.end(), [&](const DesktopEntry& e) { return e.id == id; });
    if (entry == entries.end() || entry->handlesWebLinks()) return {};
    return {{entry->id, entry->name}};
}

std::vector<App> available(const std::vector<DesktopEntry>& entries, std::string_view scheme, bool includeBrowsers,
                           const std::vector<std::string>& extra) {
    auto apps = declaring(entries, scheme, includeBrowsers);
    for (const auto& id : extra) {
        // `apps` grows in this loop, so the test also catches an id that stands twice in `extra`.
        // Extras skip the filters of `declaring`: one may be a browser or lack the scheme's MIME
        // type.
        if (std::any_of(apps.begin(), apps.end(), [&](const App& app) { return app.desktopID == id; })) continue;
        auto entry = std::find_if(entries.begin(), entries.end(), [&](const DesktopEntry& e) { return e.id == id; });
        if (entry != entries.end()) apps.push_back({entry->id, entry->name});
    }
    return apps;
}

std::vector<std::string> ids(const std::vector<App>& apps) {
    std::vector<std::string> out;
    for (const auto& app : apps) out.push_back(app.desktopID);
    return out;
}

LaunchPlan setPlan(std::string_view scheme, const std::string& desktopID) {
    // Checked before the plan is built, since the id starts the argument that xdg-mime reads.
    LaunchCommand::requireNotOption(desktopID);
    return {std::string(LaunchCommand::env),
            {xdgMime, "default", desktopID + ".desktop", mimeType(scheme)},
            {},
            {},
            std::nullopt};
}

// The returned lookup owns its runner and may outlive the caller's. It turns any standard
// exception into "no answer", so its users can't tell a failed helper from a scheme without a
// handler.
DefaultAppLookup queryThrough(HelperRun run) {
    return [run = std::move(run)](const std::string& type) -> std::optional<std::string> {
        std::string answer;
        try {
            answer = run({std::string(LaunchCommand::env), {xdgMime, "query", "default", type}, {}, {}, std::nullopt});
        } catch (const std::exception&) {
            return std::nullopt;
        }
        // The first line; several handlers are listed one a line by some desktops.
        answer = Unicode::trimWhiteSpace(answer.substr(0, answer.find('\n')));
        if (answer.empty()) return std::nullopt;
        return answer;
    };
}

std::optional<std::string> current(std::string_view scheme, const DefaultAppLookup& lookup) {
    // Text that is no scheme never reaches the lookup, so no helper is started for it.
    if (!isSchemeWord(scheme)) return std::nullopt;
    auto answer = lookup(mimeType(scheme));
    if (!answer) return std::nullopt;
    // 8 is the length of ".desktop"; an answer of just that suffix becomes empty and counts as
    // none below.
    if (answer->ends_with(".desktop")) answer->resize(answer->size() - 8);
    if (answer->empty()) return std::nullopt;
    return answer;
}

std::optional<std::string> current(std::string_view scheme, const HelperRun& run) {
    return current(scheme, queryThrough(run));
}

}  // namespace qg::SchemeApps

namespace qg::HandlerSwitch {

void set(std::string_view scheme, const std::string& desktopID, const SchemeApps::HelperRun& run) {
    // Throws before the helper runs, so a bad scheme changes nothing on the desktop. The helper's
    // output is dropped; failure shows only as an exception.
    if (!SchemeApps::isSchemeWord(scheme)) throw std::invalid_argument("not a link scheme: " + std::string(scheme));
    run(SchemeApps::setPlan(scheme, desktopID));
}

}  // namespace qg::HandlerSwitch
