#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qg {

// The settings window's tabs, in the order of its tab bar.
enum class SettingsTab { general, browsers, signals, rules, links, integration, linkTypes, log };

namespace SettingsTabs {

struct Info {
    SettingsTab tab;
    std::string_view tag;
    std::string_view title;  // English; shown through L10n
    std::string_view symbol;
};

inline constexpr std::array<Info, 8> all{{
    {SettingsTab::general, "general", "General", "gearshape"},
    {SettingsTab::browsers, "browsers", "Browsers", "globe"},
    {SettingsTab::signals, "signals", "Signals", "dot.radiowaves.left.and.right"},
    {SettingsTab::rules, "rules", "Rules", "list.bullet.rectangle"},
    {SettingsTab::links, "links", "Links", "link"},
    {SettingsTab::integration, "integration", "Integration", "puzzlepiece.extension"},
    {SettingsTab::linkTypes, "linkTypes", "Link Types", "link.badge.plus"},
    {SettingsTab::log, "log", "Log", "clock"},
}};

const Info& info(SettingsTab tab);
// The localised title of the tab.
std::string title(SettingsTab tab);

}  // namespace SettingsTabs

// The window's own state: the selected tab. A new window starts on General; a rule
// waiting to be edited brings the Rules tab forward, when the window is first shown
// and whenever one is asked for later.
class SettingsShell {
  public:
    SettingsTab tab() const { return tab_; }
    void select(SettingsTab tab) { tab_ = tab; }
    // The model's rule to edit, when it is shown and whenever it changes.
    void ruleToEditChanged(const std::optional<std::string>& id) {
        if (id) tab_ = SettingsTab::rules;
    }

    // The size of the window's content when it opens.
    static constexpr int width = 880;
    static constexpr int height = 560;

  private:
    SettingsTab tab_ = SettingsTab::general;
};

}  // namespace qg
