/*
 * Edits the stored list of remember durations and words the labels for their units and for a
 * rule's expiry. Edits run inside a settings update, where the position is checked against the
 * list being changed, so a position past its end changes nothing. No copy of the list is kept
 * between calls. The expiry label is built from the two moments it is given and does not read a
 * clock.
 */
#include "SettingsPanes/RememberDurationsEditor.hpp"

#include "SettingsPanes/DateText.hpp"
#include "Support/L10n.hpp"

#include <algorithm>

namespace qg {

void RememberDurationsEditor::setCount(size_t position, int64_t count) {
    host_.updateSettings([&](AppSettings& settings) {
        auto& list = settings.rememberDurations;
        // A count out of range is moved to the nearest limit instead of being refused: 0 is stored
        // as 1, 5000 as 999.
        if (position < list.size()) list[position].count = std::clamp(count, minCount, maxCount);
    });
}

void RememberDurationsEditor::setUnit(size_t position, RememberDuration::Unit unit) {
    host_.updateSettings([&](AppSettings& settings) {
        auto& list = settings.rememberDurations;
        if (position < list.size()) list[position].unit = unit;
    });
}

void RememberDurationsEditor::remove(size_t position) {
    host_.updateSettings([&](AppSettings& settings) {
        auto& list = settings.rememberDurations;
        if (position < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(position));
    });
}

void RememberDurationsEditor::add() {
    host_.updateSettings([](AppSettings& settings) {
        auto& list = settings.rememberDurations;
        // With 2 and 3 days stored, n stops at 4. The list is finite, so the search ends. The
        // limit maxEntries is tested by canAdd, not here.
        int64_t n = 2;
        while (std::find(list.begin(), list.end(), RememberDuration(n, RememberDuration::Unit::day)) != list.end()) ++n;
        list.emplace_back(n, RememberDuration::Unit::day);
    });
}

void RememberDurationsEditor::restoreDefaults() {
    host_.updateSettings([](AppSettings& settings) { settings.rememberDurations = RememberDuration::defaults(); });
}

std::string RememberDurationsEditor::unitTitle(RememberDuration::Unit unit) {
    switch (unit) {
    case RememberDuration::Unit::hour: return L10n::tr("hours");
    case RememberDuration::Unit::day: return L10n::tr("days");
    case RememberDuration::Unit::week: return L10n::tr("weeks");
    case RememberDuration::Unit::month: return L10n::tr("months");
    }
    return {};
}

RuleExpiryLabel RuleExpiryLabel::at(Timestamp expiresAt, Timestamp now) {
    RuleExpiryLabel label;
    // The moment of expiry already counts as expired, so equal times give "Expired".
    label.expired = now >= expiresAt;
    label.text = label.expired ? L10n::tr("Expired") : L10n::tr("Expires %@", {DateText::relative(expiresAt, now)});
    label.tooltip = DateText::fullDate(expiresAt);
    return label;
}

}  // namespace qg
