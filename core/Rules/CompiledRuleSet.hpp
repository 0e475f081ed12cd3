#pragma once

#include "Model/LinkRequest.hpp"
#include "Model/RouteTarget.hpp"
#include "Model/RoutingContext.hpp"
#include "Rules/CompiledMatcher.hpp"
#include "Rules/RuleSet.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qg {

// A rule set compiled once, when it is loaded or changed: every matcher in its
// evaluated form, the patterns of its rewrites, and the rules whose condition needs a given host, host suffix, query
// item, source application or scheme, or a link or host that begins with given text (a regular
// expression anchored at the start), filed under it, so a link is tested only against
// the rules that can hold for it (and those that file under nothing). The rules are
// still tried in their order and answer exactly as RuleEvaluator::matches does.
// Immutable once built: share it between threads.
class CompiledRuleSet {
  public:
    explicit CompiledRuleSet(RuleSet rules);

    const RuleSet& ruleSet() const { return rules_; }

    // Offers each rule active at the context's `now` whose condition holds for the link,
    // in the set's order, to `accept` until it takes one; returns that rule, if any.
    // `stop`, when given, is asked every few rules tried: true ends the search with nothing.
    const Rule* find(const LinkRequest& request, const RoutingContext& context,
                     const std::function<bool(const Rule&)>& accept, const std::function<bool()>& stop = {}) const;
    // RuleSet::decidingRule over the compiled set.
    std::optional<Rule> decidingRule(const RouteTarget& target, const LinkRequest& request,
                                     const RoutingContext& context) const;

    // A rule whose action rewrites the link, with the rewrite's pattern compiled (see
    // URLRewrite::compiledPattern).
    struct Rewrite {
        uint32_t rule;  // its place in the set
        std::shared_ptr<const Regex::Pattern> pattern;
    };
    // The rewrite rules in the set's order.
    const std::vector<Rewrite>& rewrites() const { return rewrites_; }
    // Whether the condition of the rule at `place` holds for the link.
    bool holds(uint32_t place, const RuleEvaluator::Subject& subject) const {
        return matchers_[place].matches(subject);
    }

  private:
    enum class Kind : uint8_t { host, hostSuffix, query, sourceApp, scheme, urlStart, hostStart };
    static constexpr size_t kinds = 7;
    struct Key {
        Kind kind;
        std::string text;
    };
    // Looked up by a view of the link's text, without a copy of it.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    using Index = std::unordered_map<std::string, std::vector<uint32_t>, TextHash, std::equal_to<>>;

    // The keys one of which a link must have for the matcher to hold; nothing when
    // the matcher cannot be filed (it is then tried on every link).
    static std::optional<std::vector<Key>> keys(const Matcher& matcher);
    Index& index(Kind kind);
    // The rules to try for the subject, in order.
    std::vector<uint32_t> candidates(const RuleEvaluator::Subject& subject) const;
    // Adds the rules filed under a start (urlStart, hostStart) of the texts searched.
    void addStarts(Kind kind, const Regex::Text* text, const Regex::Text* other, std::vector<uint32_t>& filed) const;

    // Of a kind filed by the start of a text: every length of the starts filed, and every
    // rule filed (tried when the text is not ASCII).
    struct Starts {
        std::vector<size_t> lengths;
        std::vector<uint32_t> rules;
    };

    RuleSet rules_;
    std::vector<CompiledMatcher> matchers_;
    std::vector<uint32_t> unfiled_;
    std::vector<Rewrite> rewrites_;
    Index indexes_[kinds];
    Starts urlStarts_, hostStarts_;
    bool hostFiled_ = false;
};

}  // namespace qg
