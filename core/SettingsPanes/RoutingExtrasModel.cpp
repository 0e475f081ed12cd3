/*
 * Backs the controls for https exceptions, app links and the Focus default, turning settings into
 * text or rows and writing edits back through the host. Nothing is cached: each call reads the
 * host's settings again. The exceptions make a round trip, with exceptionsText filling the field
 * and saveExceptions parsing it back into a list.
 */
#include "SettingsPanes/RoutingExtrasModel.hpp"

#include "Catalog/TargetLabel.hpp"
#include "LinkPrep/AppLinks.hpp"
#include "Support/L10n.hpp"
#include "Support/Unicode.hpp"

#include <algorithm>

namespace qg {

std::string RoutingExtrasModel::shortLinksLabel() {
    return L10n::tr("Expand short links") + " (bit.ly, t.co, tinyurl.com, lnkd.in\u2026)";
}

std::vector<std::string> RoutingExtrasModel::parseExceptions(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    // For "a, b" the first pass takes "a" and sets start to 2. The second finds no comma, so the
    // end is 4, the piece is "b", and start becomes 5, which ends the loop. After a trailing comma
    // start equals the size, which substr accepts and which gives an empty piece.
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        std::string piece = Unicode::trimBlanks(text.substr(start, comma - start));
        if (!piece.empty()) out.push_back(std::move(piece));
        start = comma + 1;
    }
    return out;
}

std::string RoutingExtrasModel::exceptionsText() const {
    std::string out;
    for (const auto& entry : host_.settings().forceHTTPSExceptions) {
        if (!out.empty()) out += ", ";
        out += entry;
    }
    return out;
}

void RoutingExtrasModel::saveExceptions(std::string_view text) {
    auto list = parseExceptions(text);
    // The parsed lists are compared, so a change of spacing around commas writes nothing, while a
    // new order or letter case is stored.
    if (list == host_.settings().forceHTTPSExceptions) return;
    host_.updateSettings([&](AppSettings& settings) { settings.forceHTTPSExceptions = list; });
}

std::vector<RoutingExtrasModel::AppLinkRow> RoutingExtrasModel::appLinkRows(
    const std::set<std::string>& present) const {
    std::vector<AppLinkRow> rows;
    for (const auto& link : AppLinks::all()) {
        AppLinkRow row{link.id, link.name, link.example, std::nullopt,
                       AppLinks::isEnabled(link, host_.settings().appLinkOverrides)};
        // Where several of the link's desktop ids are present, the first in the link's own order
        // is taken, not the first in the set.
        auto installed = std::find_if(link.desktopIDs.begin(), link.desktopIDs.end(),
                                      [&](const std::string& id) { return present.count(id) > 0; });
        // Only what can open here: a program that is not installed is not offered.
        if (installed == link.desktopIDs.end()) continue;
        row.desktopID = *installed;
        rows.push_back(std::move(row));
    }
    return rows;
}

void RoutingExtrasModel::setAppLink(const std::string& id, bool on) {
    // The entry is added when the id has no override yet and overwritten otherwise.
    host_.updateSettings([&](AppSettings& settings) { settings.appLinkOverrides[id] = on; });
}

std::optional<RoutingExtrasModel::FocusStatus> RoutingExtrasModel::focusStatus() const {
    const auto& focus = host_.settings().focusDefault;
    if (!focus) return std::nullopt;
    return FocusStatus{
        L10n::tr("A Focus default is set: links open in %@", {TargetLabel::text(focus->target, host_.catalog())}),
        focus->alwaysUse ? L10n::tr("Links no rule claims open there directly.")
                         : L10n::tr("It is suggested first in the picker; signals still open a link when they are "
                                    "sure.")};
}

void RoutingExtrasModel::clearFocus() {
    host_.updateSettings([](AppSettings& settings) { settings.focusDefault.reset(); });
}

}  // namespace qg
