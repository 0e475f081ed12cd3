/*
 * Words the state of the signal index for display: its build time and a warning line per
 * unreadable source.
 */
#include "SettingsPanes/IndexStatus.hpp"

#include "Catalog/TargetLabel.hpp"
#include "SettingsPanes/DateText.hpp"
#include "SettingsPanes/FormText.hpp"
#include "Support/L10n.hpp"

namespace qg::IndexStatus {

std::optional<std::string> builtTime(const SignalIndex& index) {
    // Having no build time means not built yet, which callers word themselves.
    if (!index.builtAt) return std::nullopt;
    return DateText::shortTime(*index.builtAt);
}

std::vector<std::string> issueLines(const SignalIndex& index, const BrowserCatalog& catalog) {
    std::vector<std::string> lines;
    // Labels come from the catalog passed in, so the lines use its present names; no issues give
    // an empty list.
    for (const auto& issue : index.issues)
        lines.push_back(
            std::string(FormText::warning) +
            L10n::format("%@ \u2014 %@: %@", {TargetLabel::text(issue.target, catalog),
                                              std::string(SignalSources::text(issue.source)), issue.message}));
    return lines;
}

}  // namespace qg::IndexStatus
