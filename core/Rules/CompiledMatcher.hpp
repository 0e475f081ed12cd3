#pragma once

#include "Rules/Matcher.hpp"
#include "Rules/RuleEvaluator.hpp"
#include "Support/Regex.hpp"

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace qg {

// A matcher in the form it is evaluated in: host patterns taken apart, texts compared
// without case lower-cased, regular expressions compiled. Evaluating it never reads
// the pattern texts again; it answers exactly as RuleEvaluator::matches does.
class CompiledMatcher {
  public:
    // Where the regular expressions come from: compiled for this matcher alone (a rule
    // set's own), or the process-wide cache (a matcher made for one test).
    enum class Regexes { own, cached };
    explicit CompiledMatcher(const Matcher& matcher, Regexes regexes = Regexes::own);

    bool matches(const RuleEvaluator::Subject& subject) const;

  private:
    // A host pattern in the form hosts are compared in: the ASCII form, or with `unicode`
    // (a label with wildcards and other letters) the Unicode form.
    struct Host {
        std::string pattern;
        std::string lowerPattern;
        bool unicode = false;
        bool ascii = true;
        size_t wildcards = 0;
        size_t lastWildcard = 0;
    };
    enum class Part { host, url, window };
    struct Search {
        Part part;
        std::shared_ptr<const Regex::Pattern> pattern;  // null: does not compile, never matches
    };
    struct PathPrefix {
        std::string prefix;
    };
    enum class Field { scheme, sourceApp };
    struct Equal {
        Field field;
        std::string lower;  // compared with the subject's lower-cased field
    };
    struct Query {
        QueryValue query;
    };
    struct Network {
        std::string name;
    };
    struct Time {
        TimeWindow window;
    };
    struct Node;
    struct Group {
        bool all;
        std::vector<Node> members;
    };
    struct Not {
        std::vector<Node> member;  // exactly one
    };
    struct Node {
        std::variant<Host, Search, PathPrefix, Equal, Query, Network, Time, Group, Not> value;
    };

    static Node compile(const Matcher& matcher, Regexes regexes);
    static bool matches(const Node& node, const RuleEvaluator::Subject& subject);
    static bool hostMatches(const Host& host, const std::string& lowerHost, bool plainHost);

    Node root_;
};

}  // namespace qg
