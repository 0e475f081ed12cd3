#pragma once

#include "Domain/PublicSuffixList.hpp"
#include "Model/BrowserTarget.hpp"
#include "Model/URL.hpp"
#include "Rules/RememberScope.hpp"
#include "Rules/Rule.hpp"
#include "Rules/RuleSet.hpp"
#include "Support/Time.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace qg {

// Rules made from picker choices. Every function returns new values.
namespace RuleAuthoring {

// The condition a scope makes for the chosen link; nothing when the scope cannot
// cover it (no host, an empty or invalid pattern).
std::optional<Matcher> matcher(const RememberScope& scope, const URL& url, const PublicSuffixList& psl);
// The text that names the scope to the user.
std::optional<std::string> describe(const RememberScope& scope, const URL& url, const PublicSuffixList& psl);
// The rule that opens the scope's links in `target`. `label` names the target
// (the target's description when absent); `expiresAt` ends the rule, and `duration`
// ("1 hour") is said in the name of a rule that ends.
std::optional<Rule> remember(const RememberScope& scope, const URL& url, const BrowserTarget& target,
                             const std::optional<std::string>& label, std::optional<Timestamp> expiresAt,
                             const PublicSuffixList& psl, const std::optional<std::string>& duration = std::nullopt);
// A rule without expiry for the link's whole registrable domain.
std::optional<Rule> alwaysOpen(const URL& url, const BrowserTarget& target, const std::optional<std::string>& label,
                               const PublicSuffixList& psl);
// The domain such a rule covers: the registrable domain, else the host.
std::optional<std::string> ruleDomain(const URL& url, const PublicSuffixList& psl);
// A pattern for the link's page over http or https, with or without a trailing
// slash, any query and any fragment.
std::optional<std::string> pageRegex(const URL& url);
std::string escapeRegex(std::string_view text);
// Not empty and compiles.
bool isValidRegex(std::string_view text);
// The set without its expired rules and without rules of the same condition, the
// new rule first.
RuleSet adding(const Rule& rule, const RuleSet& set, Timestamp now);
// The rule of the set that does what `rule` does: the same condition, action, enabled
// state and expiry, whatever its id and name.
std::optional<Rule> sameRule(const Rule& rule, const RuleSet& set);

}  // namespace RuleAuthoring
}  // namespace qg
