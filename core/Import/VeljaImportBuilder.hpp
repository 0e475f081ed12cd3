#pragma once

#include "Import/VeljaImport.hpp"
#include "LinkPrep/AppLink.hpp"

#include <set>

namespace qg::VeljaImport {

// The plan while it is made: every step reads the settings as the earlier steps left them.
class Builder {
  public:
    Builder(const AppSettings& settings, const RuleSet& rules, const BrowserCatalog& catalog,
            const IsInstalled& isInstalled)
        : settings(settings), existing(rules.rules), catalog(catalog), isInstalled(isInstalled) {}

    void browserOrder(const VeljaPreferences& prefs);
    void alternative(const VeljaPreferences& prefs);
    void flags(const VeljaPreferences& prefs);
    void appChoices(const VeljaPreferences& prefs);
    void rules(const VeljaPreferences& prefs);
    void leftovers(const VeljaPreferences& prefs);

    // A browser of the catalog, or the one standing in for a browser that is not
    // installed (said once in a note).
    const CatalogBrowser* browser(const std::string& bundleID);
    std::optional<BrowserTarget> target(const std::string& bundleID, const std::optional<std::string>& profile);
    void browserRule(const Service& service, const BrowserTarget& target);
    // Whether the rule was added.
    bool propose(const Rule& rule);
    std::string actionText(const RuleActionKind& kind) const;
    std::string label(const BrowserTarget& target) const;

    // A program Velja names, as this system has it: the id to name it by here, a name to
    // show, and whether it is installed.
    struct Program {
        std::string id;
        std::string name;
        bool installed = false;
    };
    Program program(const std::string& bundleID) const;
    // Whether links can open in the application of the app link here.
    bool hasApp(const AppLink& link) const;

    void add(VeljaImportItem::Kind kind, std::string text) { items.push_back({kind, std::move(text)}); }

    AppSettings settings;
    const std::vector<Rule>& existing;
    const BrowserCatalog& catalog;
    const IsInstalled& isInstalled;
    std::vector<Rule> newRules;
    std::vector<VeljaImportItem> items;
    std::vector<std::string> switchedOff;
    std::vector<std::string> leftOff;
    std::set<std::string> standInsNoted;
};

}  // namespace qg::VeljaImport
