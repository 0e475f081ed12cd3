#pragma once

#include "Catalog/BrowserCatalog.hpp"
#include "Index/SignalIndex.hpp"
#include "Rules/RuleSet.hpp"
#include "Settings/AppSettings.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qg {

// The router's own copy of everything a decision needs.
struct RouterState {
    using ProfileWindow = std::function<std::optional<std::string>(const BrowserTarget&, const BrowserCatalog&)>;

    BrowserCatalog catalog;
    RuleSet rules;
    // Shared, never changed in place: a new index replaces the pointer.
    std::shared_ptr<const SignalIndex> index = std::make_shared<const SignalIndex>();
    AppSettings settings;
    // The front window of a target's browser profile, for current-tab plans.
    ProfileWindow profileWindow;
};

}  // namespace qg
