/*
 * Loads the browser catalog and assembles the routing pipeline from it, the rules, the signal
 * index and the settings. The pipeline overloads lead to a single one: a plain rule set is
 * compiled and a plain index copied into shared ownership on the way. That one appends the stages
 * in a fixed order, rules first, leaving out those the settings switch off.
 */
#include "Setup/RouterSetup.hpp"

#include "Domain/PublicSuffixList.hpp"
#include "LinkPrep/AppLinkStage.hpp"
#include "LinkPrep/FocusStage.hpp"
#include "Pipeline/ContextStage.hpp"
#include "Pipeline/HistoryStage.hpp"
#include "Pipeline/RulesStage.hpp"
#include "Pipeline/SessionStage.hpp"

#include <set>

namespace qg {
namespace RouterSetup {

BrowserCatalog loadCatalog(const QuillgatePaths& paths, const DesktopHandlers& installed, bool scanProfiles) {
    auto custom = BrowserCatalog::loadCustomDefinitions(paths.root / "browsers.json");
    auto catalog = BrowserCatalog::discover(installed.entries, custom, installed.homes, installed.searchPath,
                                            installed.isExecutable, scanProfiles);
    // Marks a catalog loaded without the profile scan as holding browsers only.
    catalog.browserLevelOnly = !scanProfiles;
    return catalog;
}

Pipeline pipeline(const BrowserCatalog& catalog, const RuleSet& rules, std::shared_ptr<const SignalIndex> index,
                  const std::optional<std::vector<BrowserTarget>>& targetOrder, bool rulesOnly,
                  const AppSettings& settings) {
    return pipeline(catalog, std::make_shared<const CompiledRuleSet>(rules), std::move(index), targetOrder, rulesOnly,
                    settings);
}

Pipeline pipeline(const BrowserCatalog& catalog, std::shared_ptr<const CompiledRuleSet> rules,
                  std::shared_ptr<const SignalIndex> index,
                  const std::optional<std::vector<BrowserTarget>>& targetOrder, bool rulesOnly,
                  const AppSettings& settings) {
    // The session and history stages share this index, so a null one is replaced by an empty one
    // before they get it.
    if (!index) index = std::make_shared<const SignalIndex>();
    Pipeline result;
    // A given order replaces the catalog's even when it is empty; the context stage receives the
    // same order.
    result.targetOrder = targetOrder ? *targetOrder : catalog.allTargets();
    result.stageTimeout = std::chrono::milliseconds(150);

    std::set<std::string> knownBrowsers;
    for (const auto& browser : catalog.browsers) knownBrowsers.insert(browser.definition.id);
    // The built-in list lives as long as the process: shared without ownership.
    std::shared_ptr<const PublicSuffixList> psl(&PublicSuffixList::shared(), [](const PublicSuffixList*) {});

    result.stages.push_back(std::make_shared<RulesStage>(std::move(rules), knownBrowsers));
    if (settings.appLinks) result.stages.push_back(std::make_shared<AppLinkStage>(settings.appLinkOverrides));
    if (settings.focusDefault)
        result.stages.push_back(std::make_shared<FocusStage>(settings.focusDefault, knownBrowsers));
    // With rulesOnly the app link and focus stages above still take part when set; just the
    // session, history and context stages are dropped.
    if (!rulesOnly) {
        if (settings.useSessions) result.stages.push_back(std::make_shared<SessionStage>(index, psl));
        if (settings.useHistory) result.stages.push_back(std::make_shared<HistoryStage>(index, psl, 604800.0, true));
        if (settings.useContext) result.stages.push_back(std::make_shared<ContextStage>(result.targetOrder));
    }
    return result;
}

Pipeline pipeline(const BrowserCatalog& catalog, const RuleSet& rules, const SignalIndex& index,
                  const std::optional<std::vector<BrowserTarget>>& targetOrder, bool rulesOnly,
                  const AppSettings& settings) {
    // The copy lets the pipeline outlive the caller's index.
    return pipeline(catalog, rules, std::make_shared<const SignalIndex>(index), targetOrder, rulesOnly, settings);
}

}  // namespace RouterSetup
}  // namespace qg
