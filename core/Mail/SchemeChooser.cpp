/*
 * Decides what happens to a link of some other scheme: open it directly, show a menu, or report
 * that no application is there. `decide` takes the preferences and the available applications as
 * arguments and only returns a value, in which exactly one of `open`, `menu` and `noApp` is set.
 */
#include "Mail/SchemeChooser.hpp"

#include "Model/KeyNames.hpp"
#include "Support/L10n.hpp"
#include "Support/Unicode.hpp"

namespace qg::SchemeChooser {

// Counts graphemes, not bytes, so no visible character is cut in half; 59 of them and "…" make 60.
std::string shortened(const std::string& text) {
    auto characters = Unicode::graphemes(text);
    if (characters.size() <= 60) return text;
    std::string out;
    for (size_t i = 0; i < 59; ++i) out += characters[i];
    return out + "…";
}

std::optional<Decision> decide(const URL& url, const SchemePrefs& prefs, const std::vector<SchemeApps::App>& available,
                               bool optionHeld) {
    auto scheme = url.scheme();
    if (!scheme || scheme->empty()) return std::nullopt;
    Decision decision;
    decision.scheme = Unicode::asciiLower(*scheme);
    const auto ids = SchemeApps::ids(available);
    // With the option key held the direct application is passed over, so the menu appears even
    // when there is just one.
    if (!optionHeld)
        if (auto direct = prefs.directApp(decision.scheme, ids)) {
            decision.open = *direct;
            return decision;
        }
    const auto offered = prefs.offeredApps(decision.scheme, ids);
    if (offered.empty()) {
        decision.noApp = {L10n::tr("No app can open this link"),
                          L10n::tr("No app is set up to open %@: links.", {decision.scheme})};
        return decision;
    }
    Menu menu;
    menu.header = L10n::tr("Open %@ with", {shortened(url.absoluteString())});
    for (const auto& app : available) {
        if (std::find(offered.begin(), offered.end(), app.desktopID) == offered.end()) continue;
        Row row{app.name, std::nullopt, app.desktopID,
                L10n::tr("%@ — always for %@: links", {app.name, decision.scheme})};
        // The size is read before the row is added: the first row gets '1', the ninth '9', later
        // ones no key.
        if (menu.rows.size() < 9) row.key = static_cast<char>('1' + menu.rows.size());
        menu.rows.push_back(std::move(row));
    }
    menu.hint = KeyNames::written(L10n::tr("Hold ⌘ to always use that app"));
    decision.menu = std::move(menu);
    return decision;
}

}  // namespace qg::SchemeChooser
