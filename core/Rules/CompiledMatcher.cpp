/*
 * Turns a matcher into a tree of nodes once and then answers for one subject after another by
 * walking that tree. Compiling recurses through nested matchers and does the text work up front:
 * folding case, taking host patterns apart and compiling regular expressions. Evaluation recurses
 * the same way, takes the link's parts from the subject and changes nothing in the tree. Host
 * nodes go to a routine of their own that tries cheap comparisons before a full glob.
 */
#include "Rules/CompiledMatcher.hpp"

#include "Model/AppIdentity.hpp"

#include "Domain/Punycode.hpp"
#include "Rules/Glob.hpp"
#include "Support/Overloads.hpp"
#include "Support/UnicodeText.hpp"

namespace qg {

namespace {

using UnicodeText::isASCII;
using UnicodeText::lowercased;

// Folds only `text`, so `lower` must hold no ASCII capitals: "shop" meets "SHOP", but "Shop" as
// `lower` meets nothing. Bytes outside ASCII have to be identical.
bool equalIgnoringASCIICase(std::string_view lower, std::string_view text) {
    if (lower.size() != text.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (lower[i] != c) return false;
    }
    return true;
}

}  // namespace

CompiledMatcher::CompiledMatcher(const Matcher& matcher, Regexes regexes) : root_(compile(matcher, regexes)) {}

CompiledMatcher::Node CompiledMatcher::compile(const Matcher& matcher, Regexes regexes) {
    auto regex = [&](Part part, const std::string& pattern) {
        Regex::Options options{.caseInsensitive = true};
        // A pattern that does not compile leaves a null pointer in the node, which evaluation has
        // to test before searching.
        return Node{Search{part, regexes == Regexes::own ? Regex::Pattern::compile(pattern, options)
                                                         : Regex::Pattern::cached(pattern, options)}};
    };
    using M = Matcher;
    return std::visit(
        Overloads{
            [](const M::Host& v) -> Node {
                // Both spellings of an international name meet the pattern in one form.
                auto ascii = Glob::asciiHostPattern(v.pattern);
                Host host;
                // Without an ASCII form the pattern stays in Unicode, and evaluation must then
                // take the subject's Unicode host.
                host.unicode = !ascii;
                host.pattern = ascii ? std::move(*ascii) : Punycode::unicodeForm(v.pattern);
                host.lowerPattern = host.pattern;
                for (size_t i = 0; i < host.pattern.size(); ++i) {
                    unsigned char c = static_cast<unsigned char>(host.pattern[i]);
                    if (c >= 0x80) host.ascii = false;
                    // "*.example.com" ends up with one wildcard, last at 0, which is how the quick
                    // suffix test recognises it. `lastWildcard` is also 0 without wildcards, so it
                    // means something only together with the count.
                    if (c == '*' || c == '?') {
                        ++host.wildcards;
                        host.lastWildcard = i;
                    }
                }
                return {std::move(host)};
            },
            [&](const M::HostRegex& v) { return regex(Part::host, v.pattern); },
            [&](const M::URLRegex& v) { return regex(Part::url, v.pattern); },
            [&](const M::SourceWindow& v) { return regex(Part::window, v.pattern); },
            [](const M::PathPrefix& v) { return Node{PathPrefix{v.prefix}}; },
            [](const M::Scheme& v) {
                return Node{Equal{Field::scheme, lowercased(v.scheme)}};
            },
            [](const M::SourceApp& v) {
                // The rule index files source applications under a key made by these same two
                // steps; changing one without the other would hide matching rules from the lookup.
                return Node{Equal{Field::sourceApp, AppIdentity::comparedSource(lowercased(v.desktopID))}};
            },
            [](const M::Query& v) { return Node{Query{v.query}}; },
            [](const M::Network& v) { return Node{Network{v.name}}; },
            [](const M::Time& v) { return Node{Time{v.window}}; },
            [&](const OneOf<M::All, M::Any> auto& v) {
                Group group{std::is_same_v<std::decay_t<decltype(v)>, M::All>, {}};
                group.members.reserve(v.members.size());
                for (const auto& member : v.members) group.members.push_back(compile(member, regexes));
                return Node{std::move(group)};
            },
            [&](const M::Not& v) {
                Not negation;
                negation.member.push_back(compile(v.member(), regexes));
                return Node{std::move(negation)};
            },
        },
        matcher.value);
}

// `lowerHost` is lower-cased; with `plainHost` a pattern's wildcards can only ever meet ordinary characters.
bool CompiledMatcher::hostMatches(const Host& h, const std::string& host, bool plainHost) {
    const std::string& pattern = h.pattern;
    if (h.ascii && plainHost) {
        if (h.wildcards == 0) return host == h.lowerPattern;
        // "*.name": the name itself or any host ending in "." and the name.
        if (h.wildcards == 1 && h.lastWildcard == 0 && pattern.size() >= 2 && pattern[1] == '.') {
            // "*.example.com" leaves the name "example.com", 11 characters. In "a.example.com", 13
            // characters, index 13 - 11 - 1 = 1 holds the dot and the tail equals the name;
            // "badexample.com" has "d" at index 2 and fails.
            std::string_view name = std::string_view(h.lowerPattern).substr(2);
            if (host == name) return true;
            // The host must be strictly longer, or the index before the name would wrap below
            // zero.
            return host.size() > name.size() && host[host.size() - name.size() - 1] == '.' &&
                   std::string_view(host).substr(host.size() - name.size()) == name;
        }
    }
    if (h.ascii && isASCII(host)) {
        // The glob asks for a dot before the name, so the bare name has to be accepted separately.
        if (pattern.size() >= 2 && pattern[0] == '*' && pattern[1] == '.' &&
            equalIgnoringASCIICase(host, std::string_view(pattern).substr(2)))
            return true;
        return Glob::wildcardASCIIIgnoringCase(pattern, host);
    }
    // Reached when the pattern or the host has characters outside ASCII.
    const std::string& lowerPattern = h.lowerPattern;
    if (lowerPattern.rfind("*.", 0) == 0 && host == std::string_view(lowerPattern).substr(2)) return true;
    return Glob::wildcard(lowerPattern, host);
}

bool CompiledMatcher::matches(const RuleEvaluator::Subject& subject) const { return matches(root_, subject); }

bool CompiledMatcher::matches(const Node& node, const RuleEvaluator::Subject& subject) {
    return std::visit(Overloads{
                          [&](const Host& v) {
                              if (v.unicode) {
                                  const auto* h = subject.unicodeHost();
                                  return h && hostMatches(v, *h, false);
                              }
                              const auto& h = subject.lowerHost();
                              return h && hostMatches(v, *h, subject.plainHost());
                          },
                          [&](const Search& v) {
                              if (!v.pattern) return false;
                              // Anything but a URL or host part falls through to the window text,
                              // which has no second spelling.
                              const Regex::Text* text = v.part == Part::url    ? &subject.urlText()
                                                        : v.part == Part::host ? subject.hostText()
                                                                               : subject.windowText();
                              if (!text) return false;
                              if (v.pattern->search(*text)) return true;
                              // The link's host in its other spelling meets the same pattern.
                              const Regex::Text* other = v.part == Part::url    ? subject.otherURLText()
                                                         : v.part == Part::host ? subject.otherHostText()
                                                                                : nullptr;
                              return other && v.pattern->search(*other);
                          },
                          [&](const PathPrefix& v) {
                              // `substr` stops at the end of a short path, which then differs from
                              // the prefix. The comparison is by characters, not path segments, so
                              // "/docs" also meets "/docs2".
                              return std::string_view(subject.path()).substr(0, v.prefix.size()) == v.prefix;
                          },
                          [&](const Equal& v) {
                              const auto& field =
                                  v.field == Field::scheme ? subject.lowerScheme() : subject.lowerSourceApp();
                              // A link without the field never matches, even against an empty
                              // text.
                              return field && *field == v.lower;
                          },
                          [&](const Query& v) {
                              // Names may repeat and one fitting item is enough: a rule for a=2
                              // meets "a=1&a=2" at the second item. A rule without a value asks
                              // only for the name.
                              for (const auto& item : subject.queryItems())
                                  if (item.name == v.query.key && (!v.query.value || item.value == v.query.value))
                                      return true;
                              return false;
                          },
                          [&](const Network& v) { return subject.context().activeNetworks.count(v.name) > 0; },
                          [&](const Time& v) {
                              // Without a local time the window counts as not met, so a negation
                              // around it holds.
                              const auto& local = subject.localTime();
                              return local && v.window.contains(*local);
                          },
                          [&](const Group& v) {
                              // The first member that differs from `all` settles the group: a
                              // failing one makes All false, a matching one makes Any true. An
                              // empty All therefore holds and an empty Any does not.
                              for (const auto& member : v.members)
                                  if (matches(member, subject) != v.all) return !v.all;
                              return v.all;
                          },
                          [&](const Not& v) { return !matches(v.member.front(), subject); },
                      },
                      node.value);
}

}  // namespace qg
