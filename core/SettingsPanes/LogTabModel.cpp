/*
 * Turns the host's log entries into display rows and follows one selected entry. Nothing of the
 * log is stored here: the selection is only an identifier, looked up again at each use, so it may
 * outlive its entry.
 */
#include "SettingsPanes/LogTabModel.hpp"

#include "Catalog/TargetLabel.hpp"
#include "Model/AppIdentity.hpp"
#include "Rules/WindowTitle.hpp"
#include "SettingsPanes/DateText.hpp"
#include "Support/L10n.hpp"

namespace qg {

namespace {
constexpr std::string_view none = "\u2014";
}

LogTabModel::Row LogTabModel::row(size_t position) const {
    const auto& entries = host_.logEntries();
    // A position past the end, such as 3 in a log of three entries, gives an empty row.
    return position < entries.size() ? row(entries[position]) : Row{};
}

LogTabModel::Row LogTabModel::row(const LogEntry& entry) const {
    Row row;
    row.when = DateText::abbreviatedDateTime(entry.receivedAt);
    row.status = L10n::tr(DecisionStatuses::text(entry.status));
    if (entry.wasDryRun()) row.status = L10n::tr("%@ (dry run)", {row.status});
    row.sourceApp = entry.sourceApp;
    if (entry.sourceApp) {
        // Without a known application name, the identifier is shown instead.
        const auto name = host_.applicationName(*entry.sourceApp).value_or(*entry.sourceApp);
        row.from = WindowTitle::display(name, entry.sourceWindow);
        if (entry.sourceWindow && !entry.sourceWindow->empty()) row.fromTooltip = *entry.sourceWindow + "\n";
        row.fromTooltip += AppIdentity::toDesktopID(*entry.sourceApp);  // as rules and entries name it
    } else {
        row.from = none;
    }
    row.link = entry.url.absoluteString();
    row.openedIn = entry.target ? TargetLabel::text(*entry.target, host_.catalog()) : std::string(none);
    return row;
}

// The pointer leads into the host's log, so use it at once and do not keep it across a refresh or
// clear.
const LogEntry* LogTabModel::selected() const {
    if (!selection_) return nullptr;
    for (const auto& entry : host_.logEntries())
        if (entry.id == *selection_) return &entry;
    return nullptr;
}

std::optional<std::vector<std::string>> LogTabModel::trace() const {
    // An entry without trace lines gives an empty list, which differs from the missing value for
    // no entry.
    if (const auto* entry = selected()) return entry->trace;
    return std::nullopt;
}

void LogTabModel::reopenSelected() {
    // canReopen() checks only that an identifier is set, so the entry may already be gone here.
    if (const auto* entry = selected()) {
        const LogEntry copy = *entry;  // the log view may change under the call
        host_.reopenElsewhere(copy);
    }
}

}  // namespace qg
