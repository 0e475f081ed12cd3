#pragma once

#include "Model/LinkRequest.hpp"
#include "Model/RoutingContext.hpp"
#include "Model/URL.hpp"

#include <string>
#include <vector>

namespace qg {

class CompiledRuleSet;

// Applies the rewrite rules to a link before anything is decided.
namespace URLRewriter {

struct Rewritten {
    URL url;
    std::vector<std::string> steps;  // "rule “NAME”: OLD → NEW", one per rewrite made
};

// Every active rewrite rule whose matcher holds, in file order; each one sees the
// link as the rules before it left it, for matching and for rewriting. Uses the
// patterns the set compiled: nothing is compiled per link.
Rewritten apply(const CompiledRuleSet& rules, const LinkRequest& request, const RoutingContext& context);

}  // namespace URLRewriter
}  // namespace qg
