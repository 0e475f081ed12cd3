#include "LinkPrep/URLRewriter.hpp"

#include "Rules/CompiledRuleSet.hpp"

namespace qg::URLRewriter {

Rewritten apply(const CompiledRuleSet& rules, const LinkRequest& request, const RoutingContext& context) {
    LinkRequest working = request;
    std::vector<std::string> steps;
    // The link taken apart once, and again after each rewrite.
    std::optional<RuleEvaluator::Subject> subject;
    subject.emplace(working, context);
    for (const auto& rewrite : rules.rewrites()) {
        const Rule& rule = rules.ruleSet().rules[rewrite.rule];
        if (!rule.isActive(context.now) || !rules.holds(rewrite.rule, *subject)) continue;
        const auto& action = std::get<RuleActionKind::Rewrite>(rule.action.kind.value);
        auto rewritten = action.rewrite.apply(working.url, rewrite.pattern.get());
        if (!rewritten) continue;
        steps.push_back("rule \u201C" + rule.name + "\u201D: " + working.url.absoluteString() + " \u2192 " +
                        rewritten->absoluteString());
        subject.reset();
        working.url = *rewritten;
        subject.emplace(working, context);
    }
    return {working.url, std::move(steps)};
}

}  // namespace qg::URLRewriter
