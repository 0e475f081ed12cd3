#include "Rules/RuleAuthoring.hpp"

#include "Domain/Punycode.hpp"
#include "Model/UUID.hpp"
#include "Support/L10n.hpp"
#include "Support/Regex.hpp"
#include "Support/UnicodeText.hpp"

#include <algorithm>

namespace qg::RuleAuthoring {

namespace {

std::optional<std::string> lowerHost(const URL& url) {
    auto host = url.host();
    if (!host) return std::nullopt;
    auto lower = UnicodeText::lowercased(*host);
    if (lower.empty()) return std::nullopt;
    return lower;
}

std::string withoutTrailingSlashes(std::string path) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}

std::string domainOf(const std::string& host, const PublicSuffixList& psl) {
    return psl.registrableDomain(host).value_or(host);
}

Rule openRule(std::string name, Matcher match, const BrowserTarget& target, std::optional<Timestamp> expiresAt) {
    return Rule(UUID::random().text(), std::move(name), true, std::move(match),
                RuleAction(RuleActionKind::open(target), false), expiresAt);
}

}  // namespace

std::string escapeRegex(std::string_view text) { return Regex::escape(text); }

bool isValidRegex(std::string_view text) { return !text.empty() && Regex::isValid(text); }

std::optional<std::string> pageRegex(const URL& url) {
    auto scheme = url.scheme();
    auto rawHost = url.rawHost();
    if (!scheme || !rawHost || !lowerHost(url)) return std::nullopt;
    auto lowerScheme = UnicodeText::lowercased(*scheme);
    std::string schemePart = lowerScheme == "http" || lowerScheme == "https" ? "https?" : Regex::escape(lowerScheme);
    std::string authority = UnicodeText::lowercased(*rawHost);
    if (url.port()) authority += ":" + std::to_string(*url.port());
    // The rule is matched against the link text, where the path stands percent-encoded;
    // the decoded form is accepted as well, for links that spell it out.
    auto raw = withoutTrailingSlashes(url.rawPath());
    auto decoded = withoutTrailingSlashes(Percent::decode(url.rawPath()));
    std::string pathPart =
        raw == decoded ? escapeRegex(raw) : "(?:" + escapeRegex(raw) + "|" + escapeRegex(decoded) + ")";
    return "^" + schemePart + "://" + escapeRegex(authority) + pathPart + "/?(?:[?#].*)?$";
}

std::optional<Matcher> matcher(const RememberScope& scope, const URL& url, const PublicSuffixList& psl) {
    return std::visit(
        [&](const auto& s) -> std::optional<Matcher> {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, RememberScope::Pattern>) {
                if (!isValidRegex(s.regex)) return std::nullopt;
                return Matcher::urlRegex(s.regex);
            } else if constexpr (std::is_same_v<S, RememberScope::AppWindow>) {
                if (s.scope.app.empty() || !isValidRegex(s.scope.pattern)) return std::nullopt;
                return s.scope.matcher();
            } else if constexpr (std::is_same_v<S, RememberScope::Page>) {
                auto regex = pageRegex(url);
                if (!regex) return std::nullopt;
                return Matcher::urlRegex(*regex);
            } else {
                // In the form hosts are compared in, whichever spelling the link has.
                auto host = lowerHost(url);
                if (!host) return std::nullopt;
                if constexpr (std::is_same_v<S, RememberScope::Host>)
                    return Matcher::host(Punycode::asciiForm(*host));
                else
                    return Matcher::host("*." + Punycode::asciiForm(domainOf(*host, psl)));
            }
        },
        scope.value);
}

std::optional<std::string> describe(const RememberScope& scope, const URL& url, const PublicSuffixList& psl) {
    return std::visit(
        [&](const auto& s) -> std::optional<std::string> {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, RememberScope::Pattern>) {
                if (!isValidRegex(s.regex)) return std::nullopt;
                return L10n::tr("URLs matching %@", {s.regex});
            } else if constexpr (std::is_same_v<S, RememberScope::AppWindow>) {
                if (!isValidRegex(s.scope.pattern)) return std::nullopt;
                return L10n::tr("links from %@", {s.scope.description()});
            } else {
                auto host = lowerHost(url);
                if (!host) return std::nullopt;
                if constexpr (std::is_same_v<S, RememberScope::Page>)
                    return L10n::tr(
                        "%@ (any parameters)",
                        {Punycode::bothForms(*host, withoutTrailingSlashes(Percent::decode(url.rawPath())))});
                else if constexpr (std::is_same_v<S, RememberScope::Host>)
                    return Punycode::bothForms(*host);
                else
                    return Punycode::bothForms(domainOf(*host, psl));
            }
        },
        scope.value);
}

std::optional<Rule> remember(const RememberScope& scope, const URL& url, const BrowserTarget& target,
                             const std::optional<std::string>& label, std::optional<Timestamp> expiresAt,
                             const PublicSuffixList& psl, const std::optional<std::string>& duration) {
    auto match = matcher(scope, url, psl);
    if (!match) return std::nullopt;
    auto description = describe(scope, url, psl);
    if (!description) return std::nullopt;
    auto targetText = label.value_or(target.description());
    const auto* window = std::get_if<RememberScope::AppWindow>(&scope.value);
    // The target stays last: the name follows a change of browser (RuleEditorModel).
    std::string name;
    if (window)
        name = expiresAt && duration
                   ? L10n::tr("For %@, links from %@ → %@", {*duration, window->scope.description(), targetText})
                   : L10n::tr("Links from %@ → %@", {window->scope.description(), targetText});
    else
        name = expiresAt && duration ? L10n::tr("For %@, open %@ in %@", {*duration, *description, targetText})
                                     : L10n::tr("Always open %@ in %@", {*description, targetText});
    return openRule(std::move(name), std::move(*match), target, expiresAt);
}

std::optional<Rule> alwaysOpen(const URL& url, const BrowserTarget& target, const std::optional<std::string>& label,
                               const PublicSuffixList& psl) {
    auto domain = ruleDomain(url, psl);
    if (!domain) return std::nullopt;
    auto name = L10n::tr("Always open %@ in %@", {Punycode::bothForms(*domain), label.value_or(target.description())});
    return openRule(std::move(name), Matcher::host("*." + Punycode::asciiForm(*domain)), target, std::nullopt);
}

std::optional<std::string> ruleDomain(const URL& url, const PublicSuffixList& psl) {
    auto host = lowerHost(url);
    if (!host) return std::nullopt;
    return domainOf(*host, psl);
}

RuleSet adding(const Rule& rule, const RuleSet& set, Timestamp now) {
    auto result = set.removingExpired(now);
    std::erase_if(result.rules, [&](const Rule& r) { return r.match == rule.match; });
    result.rules.insert(result.rules.begin(), rule);
    return result;
}

std::optional<Rule> sameRule(const Rule& rule, const RuleSet& set) {
    for (const auto& r : set.rules)
        if (r.match == rule.match && r.action == rule.action && r.enabled == rule.enabled &&
            r.expiresAt == rule.expiresAt)
            return r;
    return std::nullopt;
}

}  // namespace qg::RuleAuthoring
