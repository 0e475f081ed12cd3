/*
 * Picks, for one link, the rules of a set that could match it, and runs the full matchers only on
 * those. The constructor compiles every rule and files its position under texts the link would
 * need to have; rules without such a text go to an unfiled list. A lookup gathers positions by the
 * link's host, query names, source application, scheme and text starts, adds the unfiled ones and
 * tries them in rule order. The index is only a filter: it may offer rules that do not match, but
 * must not leave out one that does.
 */
#include "Rules/CompiledRuleSet.hpp"

#include "Model/AppIdentity.hpp"

#include "Rules/Glob.hpp"
#include "Support/Overloads.hpp"
#include "Support/RegexLiteral.hpp"
#include "Support/Unicode.hpp"
#include "Support/UnicodeText.hpp"

#include <algorithm>

namespace qg {

namespace {

bool hasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

// A browser target has to be equal as a whole, while an application is compared by its identifier
// alone. An action that opens neither, such as a rewrite, gives false.
bool opens(const RuleActionKind& kind, const RouteTarget& target) {
    if (auto* open = std::get_if<RuleActionKind::Open>(&kind.value)) {
        auto* browser = target.browserTarget();
        return browser && *browser == open->target;
    }
    if (auto* app = std::get_if<RuleActionKind::OpenInApp>(&kind.value)) {
        auto* routed = std::get_if<RouteTarget::OpenInApp>(&target.value);
        return routed && routed->desktopID == app->desktopID;
    }
    return false;
}

}  // namespace

CompiledRuleSet::CompiledRuleSet(RuleSet rules) : rules_(std::move(rules)) {
    matchers_.reserve(rules_.rules.size());
    for (uint32_t i = 0; i < rules_.rules.size(); ++i) {
        const Matcher& match = rules_.rules[i].match;
        // Added for each rule before the `continue` below, so `matchers_[i]` stays the matcher of
        // `rules_.rules[i]`.
        matchers_.emplace_back(match);
        if (auto* rewrite = std::get_if<RuleActionKind::Rewrite>(&rules_.rules[i].action.kind.value))
            rewrites_.push_back({i, rewrite->rewrite.compiledPattern()});
        auto filed = keys(match);
        // No value and an empty list differ: the first puts the rule among those tried for every
        // link, the second files it nowhere.
        if (!filed) {
            unfiled_.push_back(i);
            continue;
        }
        for (auto& key : *filed) {
            hostFiled_ = hostFiled_ || key.kind == Kind::host || key.kind == Kind::hostSuffix;
            if (key.kind == Kind::urlStart || key.kind == Kind::hostStart) {
                Starts& starts = key.kind == Kind::urlStart ? urlStarts_ : hostStarts_;
                // Keeps the lengths ascending and distinct: 10 added to 8 and 12 goes between
                // them, and a second 10 is not inserted. The text must still be whole here, as it
                // is moved away below.
                auto at = std::lower_bound(starts.lengths.begin(), starts.lengths.end(), key.text.size());
                if (at == starts.lengths.end() || *at != key.text.size()) starts.lengths.insert(at, key.text.size());
                if (starts.rules.empty() || starts.rules.back() != i) starts.rules.push_back(i);
            }
            auto& list = index(key.kind)[std::move(key.text)];
            // Rules arrive in ascending order, so a look at the last entry is enough to keep a
            // rule with two equal keys from being listed twice.
            if (list.empty() || list.back() != i) list.push_back(i);
        }
    }
}

CompiledRuleSet::Index& CompiledRuleSet::index(Kind kind) { return indexes_[static_cast<size_t>(kind)]; }

// A host pattern without wildcards holds for exactly its lower-cased text, and "*.name"
// for the name and the hosts under it, whenever the link's host is plain (`candidates`
// tries every rule for other hosts). A regular expression anchored at the start finds an
// ASCII text only when it begins with the pattern's fixed start (`addStarts` tries every
// such rule for other texts).
std::optional<std::vector<CompiledRuleSet::Key>> CompiledRuleSet::keys(const Matcher& matcher) {
    using Keys = std::vector<Key>;
    using M = Matcher;
    return std::visit(
        Overloads{
            [](const M::Host& v) -> std::optional<Keys> {
                // Filed in the form hosts are compared in (CompiledMatcher).
                auto pattern = Glob::asciiHostPattern(v.pattern);
                if (!pattern) return std::nullopt;
                if (!hasWildcard(*pattern)) return Keys{{Kind::host, *pattern}};
                if (pattern->starts_with("*.") && !hasWildcard(std::string_view(*pattern).substr(2)))
                    return Keys{{Kind::hostSuffix, pattern->substr(2)}};
                // A pattern like "shop*.example.com" has no whole host or suffix to look up.
                return std::nullopt;
            },
            [](const M::URLRegex& v) -> std::optional<Keys> {
                auto start = Regex::anchoredLiteralPrefix(v.pattern);
                if (start.empty()) return std::nullopt;
                return Keys{{Kind::urlStart, std::move(start)}};
            },
            [](const M::HostRegex& v) -> std::optional<Keys> {
                auto start = Regex::anchoredLiteralPrefix(v.pattern);
                if (start.empty()) return std::nullopt;
                return Keys{{Kind::hostStart, std::move(start)}};
            },
            [](const M::Query& v) -> std::optional<Keys> {
                // Filed by name only; the matcher checks the value later.
                return Keys{{Kind::query, v.query.key}};
            },
            [](const M::SourceApp& v) -> std::optional<Keys> {
                return Keys{{Kind::sourceApp, AppIdentity::comparedSource(UnicodeText::lowercased(v.desktopID))}};
            },
            [](const M::Scheme& v) -> std::optional<Keys> {
                return Keys{{Kind::scheme, UnicodeText::lowercased(v.scheme)}};
            },
            [](const M::All& v) -> std::optional<Keys> {
                // Every member must hold: the keys of any one member will do.
                for (const auto& member : v.members)
                    if (auto found = keys(member)) return found;
                // Also reached by an All without members, which holds for every link and so must
                // stay unfiled.
                return std::nullopt;
            },
            [](const M::Any& v) -> std::optional<Keys> {
                // Some member must hold: the keys of all of them, when each has some.
                Keys all;
                for (const auto& member : v.members) {
                    auto found = keys(member);
                    // One member without keys spoils the rest: a link could match through it
                    // alone, and none of the other keys would lead to the rule.
                    if (!found) return std::nullopt;
                    for (auto& key : *found) all.push_back(std::move(key));
                }
                // Empty for an Any without members, which can never match and so may be absent
                // from the index.
                return all;
            },
            // Not filed: every link is tried against these.
            [](const OneOf<M::PathPrefix, M::SourceWindow, M::Network, M::Time, M::Not> auto&) -> std::optional<Keys> {
                return std::nullopt;
            },
        },
        matcher.value);
}

std::vector<uint32_t> CompiledRuleSet::candidates(const RuleEvaluator::Subject& subject) const {
    std::vector<uint32_t> filed;
    auto add = [&](Kind kind, std::string_view text) {
        const Index& in = indexes_[static_cast<size_t>(kind)];
        if (in.empty()) return;
        if (auto it = in.find(text); it != in.end()) filed.insert(filed.end(), it->second.begin(), it->second.end());
    };
    if (hostFiled_) {
        if (const auto& host = subject.lowerHost()) {
            if (!subject.plainHost()) {
                // Wildcards or other scripts in the host: every rule is tried.
                std::vector<uint32_t> all(rules_.rules.size());
                for (uint32_t i = 0; i < all.size(); ++i) all[i] = i;
                // This list already holds the unfiled rules, so nothing needs merging in.
                return all;
            }
            std::string_view h = *host;
            add(Kind::host, h);
            // The host "a.b.com" is looked up as the suffixes "a.b.com", "b.com" and "com"; the
            // whole host is among them because "*.name" also covers the name itself.
            add(Kind::hostSuffix, h);
            for (size_t dot = h.find('.'); dot != std::string_view::npos; dot = h.find('.', dot + 1))
                add(Kind::hostSuffix, h.substr(dot + 1));
        }
    }
    if (!indexes_[static_cast<size_t>(Kind::query)].empty())
        for (const auto& item : subject.queryItems()) add(Kind::query, item.name);
    // The link's parts are taken apart only for the kinds some rule is filed under.
    if (!indexes_[static_cast<size_t>(Kind::sourceApp)].empty())
        if (const auto& app = subject.lowerSourceApp()) add(Kind::sourceApp, *app);
    if (!indexes_[static_cast<size_t>(Kind::scheme)].empty())
        if (const auto& scheme = subject.lowerScheme()) add(Kind::scheme, *scheme);
    if (!urlStarts_.rules.empty()) addStarts(Kind::urlStart, &subject.urlText(), subject.otherURLText(), filed);
    if (!hostStarts_.rules.empty()) addStarts(Kind::hostStart, subject.hostText(), subject.otherHostText(), filed);
    // One rule can turn up under several keys. Hits 5, 1, 5 become 1, 5, and with the unfiled 0
    // and 3 the merge gives 0, 1, 3, 5, which is the rule order that `find` relies on.
    std::sort(filed.begin(), filed.end());
    filed.erase(std::unique(filed.begin(), filed.end()), filed.end());
    std::vector<uint32_t> merged;
    merged.reserve(filed.size() + unfiled_.size());
    // A rule is either filed or unfiled, so the merge brings in no duplicates.
    std::merge(filed.begin(), filed.end(), unfiled_.begin(), unfiled_.end(), std::back_inserter(merged));
    return merged;
}

// A pattern is searched in the text and, when it has one, the text's other spelling.
void CompiledRuleSet::addStarts(Kind kind, const Regex::Text* text, const Regex::Text* other,
                                std::vector<uint32_t>& filed) const {
    const Starts& starts = kind == Kind::urlStart ? urlStarts_ : hostStarts_;
    const Index& in = indexes_[static_cast<size_t>(kind)];
    for (const Regex::Text* searched : {text, other}) {
        if (!searched) continue;
        const std::string_view utf8 = searched->utf8();
        if (!UnicodeText::isASCII(utf8)) {
            // Without case, other letters may stand for ASCII ones.
            filed.insert(filed.end(), starts.rules.begin(), starts.rules.end());
            // The rules of this kind are all in already, so the other spelling could add nothing.
            return;
        }
        // The last length is the longest, so no more of the text is needed. The caller checks that
        // some rule is filed under this kind, or `lengths` would be empty.
        const std::string lower = Unicode::asciiLower(utf8.substr(0, starts.lengths.back()));
        for (size_t length : starts.lengths) {
            // Lengths ascend, so the longer ones cannot fit either: with 8 and 12 and a text of 10
            // bytes, only the first 8 are looked up.
            if (length > lower.size()) break;
            if (auto it = in.find(std::string_view(lower).substr(0, length)); it != in.end())
                filed.insert(filed.end(), it->second.begin(), it->second.end());
        }
    }
}

// Gives the first rule in order that is active, matches and is accepted. The pointer is into this
// set and must not outlive it; null means either no such rule or a stop.
const Rule* CompiledRuleSet::find(const LinkRequest& request, const RoutingContext& context,
                                  const std::function<bool(const Rule&)>& accept,
                                  const std::function<bool()>& stop) const {
    constexpr size_t stopEvery = 8;
    RuleEvaluator::Subject subject(request, context);
    size_t tried = 0;
    for (uint32_t i : candidates(subject)) {
        // `stop` is asked before the 8th, 16th and so on candidate is tried, so with fewer than
        // eight it is never called.
        if (stop && ++tried % stopEvery == 0 && stop()) return nullptr;
        const Rule& rule = rules_.rules[i];
        // `accept` sees only rules that are active and match.
        if (rule.isActive(context.now) && matchers_[i].matches(subject) && accept(rule)) return &rule;
    }
    return nullptr;
}

std::optional<Rule> CompiledRuleSet::decidingRule(const RouteTarget& target, const LinkRequest& request,
                                                  const RoutingContext& context) const {
    // Earlier matching rules whose action does not open `target` are passed over, so this need not
    // be the first rule the link matches.
    const Rule* found = find(request, context, [&](const Rule& rule) { return opens(rule.action.kind, target); });
    return found ? std::optional<Rule>(*found) : std::nullopt;
}

}  // namespace qg
