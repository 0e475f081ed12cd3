/*
 * Looks a tab up by its enum value, so both orders must stay equal.
 */
#include "SettingsPanes/SettingsTabs.hpp"

#include "Support/L10n.hpp"

namespace qg::SettingsTabs {

const Info& info(SettingsTab tab) { return all[static_cast<size_t>(tab)]; }

std::string title(SettingsTab tab) { return L10n::tr(info(tab).title); }

}  // namespace qg::SettingsTabs
