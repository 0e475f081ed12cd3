#pragma once

#include "Catalog/BrowserCatalog.hpp"
#include "Index/SignalIndex.hpp"
#include "Pipeline/Pipeline.hpp"
#include "Rules/CompiledRuleSet.hpp"
#include "Rules/RuleSet.hpp"
#include "Settings/AppSettings.hpp"
#include "Settings/QuillgatePaths.hpp"
#include "Setup/DesktopHandlers.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qg {
namespace RouterSetup {

// The catalog of the freedesktop handlers merged with "browsers.json" of the data
// folder (no file: no custom browsers). Throws FileError when that file cannot be
// read and CatalogError when it cannot be decoded. Without `scanProfiles` every
// target is a whole browser.
BrowserCatalog loadCatalog(const QuillgatePaths& paths, const DesktopHandlers& installed, bool scanProfiles);

// The decision stages for one link, in their fixed order, as the settings switch
// them on: rules always; app links; the Focus default; then, unless `rulesOnly`,
// sessions, history and context. The target order is `targetOrder`, else every
// target of the catalog; each stage is limited to 150 ms.
Pipeline pipeline(const BrowserCatalog& catalog, const RuleSet& rules, std::shared_ptr<const SignalIndex> index,
                  const std::optional<std::vector<BrowserTarget>>& targetOrder, bool rulesOnly,
                  const AppSettings& settings);
// The same over rules compiled beforehand (a caller that keeps them for many pipelines).
Pipeline pipeline(const BrowserCatalog& catalog, std::shared_ptr<const CompiledRuleSet> rules,
                  std::shared_ptr<const SignalIndex> index,
                  const std::optional<std::vector<BrowserTarget>>& targetOrder, bool rulesOnly,
                  const AppSettings& settings);
// The same with a copy of `index`, shared by the stages that read it.
Pipeline pipeline(const BrowserCatalog& catalog, const RuleSet& rules, const SignalIndex& index,
                  const std::optional<std::vector<BrowserTarget>>& targetOrder, bool rulesOnly,
                  const AppSettings& settings);

}  // namespace RouterSetup
}  // namespace qg
