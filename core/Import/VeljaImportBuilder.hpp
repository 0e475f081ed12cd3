#pragma once

#include "Import/VeljaImport.hpp"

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

    const CatalogBrowser* browser(const std::string& bundleID) const;
    std::optional<BrowserTarget> target(const std::string& bundleID, const std::optional<std::string>& profile) const;
    void browserRule(const Service& service, const BrowserTarget& target);
    void propose(const Rule& rule);
    std::string actionText(const RuleActionKind& kind) const;
    std::string label(const BrowserTarget& target) const;

    void add(VeljaImportItem::Kind kind, std::string text) { items.push_back({kind, std::move(text)}); }

    AppSettings settings;
    const std::vector<Rule>& existing;
    const BrowserCatalog& catalog;
    const IsInstalled& isInstalled;
    std::vector<Rule> newRules;
    std::vector<VeljaImportItem> items;
};

}  // namespace qg::VeljaImport
