#pragma once

#include "Catalog/BrowserCatalog.hpp"
#include "Log/LogEntry.hpp"
#include "Model/BrowserTarget.hpp"
#include "Rules/RuleSet.hpp"
#include "Settings/AppSettings.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qg {

// What choosing a menu item does.
enum class MenuAction {
    none,  // inert text, separators and submenus
    makeDefaultBrowser,
    openLauncher,
    openClipboard,
    openBrowser,  // `target`, with its private-mode flag set for a private window
    toggleAlwaysAsk,
    clearHistory,
    openEntry,  // `entry`, routed again as a click from its source
    reopenElsewhere,
    copyLink,
    editRule,  // `rule`
    deleteRule,
    about,
    settings,
    reportProblem,
    quit,
};

// One item of the menu: an action, an inert text, a separator or a submenu.
struct MenuItem {
    enum class Kind { action, text, separator, submenu };

    Kind kind = Kind::action;
    std::string title;
    MenuAction action = MenuAction::none;
    bool enabled = true;
    std::optional<bool> checked;  // a switch shows its state
    bool destructive = false;
    std::string symbol;    // a symbol beside the title ("bookmark.fill")
    std::string shortcut;  // written for the platform ("Ctrl+L")
    std::optional<BrowserTarget> target;
    std::optional<LogEntry> entry;
    std::optional<Rule> rule;
    std::vector<MenuItem> children;

    bool operator==(const MenuItem&) const = default;
};

// The tray icon's menu, built from the model's state each time it is shown.
namespace TrayMenuModel {

inline constexpr size_t titleLimit = 70;

struct Inputs {
    bool isDefaultBrowser = false;
    AppSettings settings;
    std::vector<LogEntry> recent;  // newest first, at most 10
    bool logIsEmpty = true;        // no entry at all, listed or not
    RuleSet rules;
    BrowserCatalog catalog;
    // Whether the desktop gives global hot keys (not on Wayland): else the launcher's
    // item says how to reach it with a key.
    bool globalHotKeys = true;
    // A link's source as the user sees it (application and window), when there is one.
    std::function<std::optional<std::string>(const std::optional<std::string>& app,
                                             const std::optional<std::string>& window)>
        sourceSummary;
};

std::vector<MenuItem> items(const Inputs& inputs);

// A recent link: "source › host → outcome", cut to at most `titleLimit` characters.
std::string recentTitle(const LogEntry& entry, const Inputs& inputs);
// A browser target: its label, then " — " and the profile's accounts when it has any.
std::string targetTitle(const BrowserTarget& target, const BrowserCatalog& catalog);
// Text longer than `limit` characters (Unicode scalars): its first limit - 1 and "…".
std::string cut(const std::string& text, size_t limit = titleLimit);

}  // namespace TrayMenuModel
}  // namespace qg
