#pragma once

#include "LinkPrep/ShortLinkExpanding.hpp"
#include "Model/LinkRequest.hpp"
#include "Model/RoutingContext.hpp"
#include "Model/URL.hpp"

#include <optional>
#include <string>
#include <vector>

namespace qg {

struct AppSettings;
class CompiledRuleSet;

// Gets a clicked link ready for routing: redirect wrappers removed, a short link
// expanded, the rules' rewrites applied and plain http upgraded, as the settings
// say. Tracking parameters are left for the router.
namespace LinkPreparation {

struct Result {
    URL url;                          // the prepared link
    std::optional<URL> expandedFrom;  // the short link as it stood when it was expanded
    std::vector<std::string> trace;   // one line per step that did something or failed
    bool operator==(const Result&) const = default;
};

// Never throws. Without an expander a short link is left as it is (the rule
// tester must not touch the network). Blocks while a short link is expanded; the
// expander bounds that wait.
Result prepare(const LinkRequest& request, const RoutingContext& context, const AppSettings& settings,
               const CompiledRuleSet& rules, const ShortLinkExpanding* expander);

}  // namespace LinkPreparation
}  // namespace qg
