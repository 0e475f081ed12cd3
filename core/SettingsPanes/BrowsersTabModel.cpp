/*
 * Turns the catalog and the saved settings into the rows of the browsers list and writes the
 * user's changes back. Nothing is cached: the list is built afresh from the host on each call, and
 * changes go through the host's settings update. Row positions and moves rest on the same target
 * list, so a position stays valid only while the catalog and settings are unchanged.
 */
#include "SettingsPanes/BrowsersTabModel.hpp"

#include "Catalog/TargetLabel.hpp"
#include "SettingsPanes/IndexStatus.hpp"
#include "Support/L10n.hpp"

#include <algorithm>
#include <utility>

namespace qg {

std::vector<BrowserTarget> BrowsersTabModel::targets() const {
    const auto all = host_.catalog().allTargets();
    auto rows = host_.settings().orderedTargets(all);
    // Targets the ordering left out are appended in catalog order, so the list covers the whole
    // catalog.
    for (const auto& target : all)
        if (std::find(rows.begin(), rows.end(), target) == rows.end()) rows.push_back(target);
    return rows;
}

std::vector<BrowsersTabModel::Row> BrowsersTabModel::rows() const {
    const auto& catalog = host_.catalog();
    const auto& hidden = host_.settings().hiddenTargets;
    const auto list = targets();
    std::vector<Row> rows;
    for (size_t i = 0; i < list.size(); ++i) {
        Row row;
        row.target = list[i];
        row.label = TargetLabel::text(list[i], catalog);
        if (const auto* profile = catalog.profile(list[i])) row.accounts = profile->accountsText();
        row.shown = std::find(hidden.begin(), hidden.end(), list[i]) == hidden.end();
        row.canMoveUp = i > 0;
        row.canMoveDown = i + 1 < list.size();
        rows.push_back(std::move(row));
    }
    return rows;
}

void BrowsersTabModel::setShown(const BrowserTarget& target, bool shown) {
    host_.updateSettings([&](AppSettings& settings) {
        // Erasing first keeps a target in the hidden list at most once, even when it is hidden
        // twice in a row.
        std::erase(settings.hiddenTargets, target);
        if (!shown) settings.hiddenTargets.push_back(target);
    });
}

void BrowsersTabModel::move(size_t position, int offset) {
    auto order = targets();
    // Signed arithmetic lets a move above the first row show up as -1 and be rejected; in size_t
    // it would wrap to a huge number. With 5 rows, position 4 and offset 1 give 5, which is
    // rejected too.
    const auto other = static_cast<long long>(position) + offset;
    if (position >= order.size() || other < 0 || other >= static_cast<long long>(order.size())) return;
    std::swap(order[position], order[static_cast<size_t>(other)]);
    host_.updateSettings([&](AppSettings& settings) { settings.targetOrder = order; });
}

std::string BrowsersTabModel::indexStatus() const {
    const auto& index = host_.signalIndex();
    const auto count = static_cast<long long>(index.domains.size());
    if (auto time = IndexStatus::builtTime(index)) return L10n::tr("Index: %lld domains, built %@", {count, *time});
    return L10n::tr("Index: %lld domains, not built yet", {count});
}

std::vector<std::string> BrowsersTabModel::issueLines() const {
    return IndexStatus::issueLines(host_.signalIndex(), host_.catalog());
}

}  // namespace qg
