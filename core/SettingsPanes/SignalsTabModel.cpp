/*
 * Derives the tab's texts and the guide's folder from the host's catalog and signal index on each
 * call, keeping no copy of them. The one stored result, whether window titles can be read, is
 * renewed here when the switch goes on.
 */
#include "SettingsPanes/SignalsTabModel.hpp"

#include "SettingsPanes/IndexStatus.hpp"
#include "Support/L10n.hpp"

namespace qg {

std::optional<std::string> SignalsTabModel::withheldText() const {
    const auto blocked = host_.catalog().blockedBrowsers();
    if (blocked.empty()) return std::nullopt;
    std::string names;
    for (const auto& browser : blocked) names += (names.empty() ? "" : ", ") + browser.definition.name;
    return L10n::tr(
        "Your account may not read the data of %@. Until it can, its profiles, sessions and history are "
        "not used (it is still offered in the picker).",
        {names});
}

std::optional<std::filesystem::path> SignalsTabModel::guideFolder() const {
    const auto& catalog = host_.catalog();
    // A blocked browser without a data folder is skipped, so the folder can belong to a later one.
    for (const auto& browser : catalog.blockedBrowsers())
        if (browser.definition.dataDir) return std::filesystem::path(*browser.definition.dataDir);
    for (const auto& issue : host_.signalIndex().issues) {
        // The profile's own folder is preferred; an issue with neither a profile path nor a
        // browser data folder is passed over for the next.
        if (const auto* profile = catalog.profile(issue.target); profile && !profile->path.empty())
            return profile->path;
        if (const auto* browser = catalog.browser(issue.target.browser); browser && browser->definition.dataDir)
            return std::filesystem::path(*browser->definition.dataDir);
    }
    return std::nullopt;
}

void SignalsTabModel::setUseSourceWindow(bool on) {
    host_.updateSettings([on](AppSettings& settings) { settings.useSourceWindow = on; });
    // Switching off keeps the last result, as the status is hidden then.
    if (on) recheckWindowTitles();
}

std::string SignalsTabModel::indexStatus() const {
    const auto& index = host_.signalIndex();
    const auto count = static_cast<long long>(index.domains.size());
    if (auto time = IndexStatus::builtTime(index)) return L10n::tr("%lld sites indexed, updated %@", {count, *time});
    return L10n::tr("%lld sites indexed, not built yet", {count});
}

std::vector<std::string> SignalsTabModel::issueLines() const {
    return IndexStatus::issueLines(host_.signalIndex(), host_.catalog());
}

}  // namespace qg
