#pragma once

#include "Model/LinkRequest.hpp"
#include "Model/RoutingContext.hpp"
#include "Rules/Matcher.hpp"
#include "Support/Regex.hpp"

#include <optional>
#include <string>
#include <vector>

namespace qg {

// What rule conditions mean. Pure functions: usable from any thread.
namespace RuleEvaluator {

// Whether the matcher holds for the link in its context. Never fails: a missing
// host or source, a pattern that does not compile or a malformed time makes that
// test false (and so a `not` around it true).
bool matches(const Matcher& matcher, const LinkRequest& request, const RoutingContext& context);

// Localised texts of what is wrong with the matcher (invalid patterns, time
// windows, days), in tree order; empty when it is sound.
std::vector<std::string> problems(const Matcher& matcher);

// One link in its context, taken apart once so that many matchers can be tested
// against it (the rules stage tries every rule on the same link). The parts are
// computed on first use. Refers to the request and context, which must outlive it;
// one Subject belongs to one thread.
class Subject {
  public:
    Subject(const LinkRequest& request, const RoutingContext& context);
    // Compiles the matcher for this one test (its patterns come from the shared cache);
    // a rule set compiles its matchers once instead (CompiledRuleSet).
    bool matches(const Matcher& matcher) const;

    const LinkRequest& request() const { return request_; }
    const RoutingContext& context() const { return context_; }
    const std::optional<std::string>& host() const;
    // The host in the form hosts are compared in (Punycode::asciiForm), so that both
    // spellings of an international name meet the same rules.
    const std::optional<std::string>& lowerHost() const;
    // The same in its Unicode form (Punycode::unicodeForm); null without a host.
    const std::string* unicodeHost() const;
    // The host is ASCII without "*" or "?" (so a host pattern's wildcards only meet ordinary characters).
    bool plainHost() const;
    const std::string& path() const;
    const std::optional<std::string>& lowerScheme() const;
    const std::vector<QueryItem>& queryItems() const;
    const std::optional<std::string>& lowerSourceApp() const;
    const std::optional<Calendar::LocalTime>& localTime() const;
    // The texts regular expressions search; null when the link has no host or no source window.
    const Regex::Text& urlText() const;
    const Regex::Text* hostText() const;
    const Regex::Text* windowText() const;
    // The host and the link with the host in its other spelling (Punycode::otherForm);
    // null when it has none.
    const Regex::Text* otherHostText() const;
    const Regex::Text* otherURLText() const;

  private:
    const LinkRequest& request_;
    const RoutingContext& context_;
    mutable std::optional<std::optional<std::string>> host_;
    mutable std::optional<std::optional<std::string>> lowerHost_;
    mutable std::optional<std::optional<std::string>> unicodeHost_, otherHost_;
    mutable std::string otherURL_;
    mutable bool plainHost_ = false;
    mutable std::optional<std::string> path_;
    mutable std::optional<std::optional<std::string>> scheme_;
    mutable std::optional<std::vector<QueryItem>> query_;
    mutable std::optional<std::optional<std::string>> sourceApp_;
    mutable std::optional<std::optional<Calendar::LocalTime>> localTime_;
    mutable std::optional<Regex::Text> urlText_, hostText_, windowText_, otherHostText_, otherURLText_;
};

}  // namespace RuleEvaluator
}  // namespace qg
