#pragma once

#include "Model/URL.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qg {

namespace Regex {
class Pattern;
}

// How a rule rewrites a link before routing: a new host, a regular-expression
// replacement over the link text, or a prefix removed from it.
struct URLRewrite {
    struct Host {
        std::string host;
        bool operator==(const Host&) const = default;
    };
    struct Regex {
        std::string pattern;
        std::string replacement;
        bool operator==(const Regex&) const = default;
    };
    struct StripPrefix {
        std::string prefix;
        bool operator==(const StripPrefix&) const = default;
    };
    using Value = std::variant<Host, Regex, StripPrefix>;

    Value value;

    static URLRewrite host(std::string host) { return {Host{std::move(host)}}; }
    static URLRewrite regex(std::string pattern, std::string replacement) {
        return {Regex{std::move(pattern), std::move(replacement)}};
    }
    static URLRewrite stripPrefix(std::string prefix) { return {StripPrefix{std::move(prefix)}}; }

    // Localised texts of what keeps the rewrite from being usable; empty when it is usable.
    std::vector<std::string> problems() const;
    // Localised display form: "rewrite host to …", "rewrite PATTERN → REPLACEMENT", "remove prefix …".
    std::string summary() const;
    // The rewritten link; nothing when the rewrite does not apply, gives no URL with a
    // scheme, or leaves the link as it was. Patterns match without regard to case and
    // under the regular expressions' time limit.
    std::optional<URL> apply(const URL& url) const;
    // The pattern of a regular-expression rewrite compiled as `apply` uses it: null for the
    // other kinds and for a pattern that does not compile. A holder that rewrites many
    // links compiles it once and passes it to the form below.
    std::shared_ptr<const qg::Regex::Pattern> compiledPattern() const;
    // `apply` with the pattern compiled beforehand by `compiledPattern` (null: it did not compile).
    std::optional<URL> apply(const URL& url, const qg::Regex::Pattern* compiled) const;

    bool operator==(const URLRewrite&) const = default;
};

// Written as {"host"}, {"regex", "replacement"} or {"stripPrefix"}. Read by priority
// host, regex (+ optional replacement), stripPrefix; other keys are ignored; none of
// the three throws DecodingError.
void to_json(nlohmann::json& j, const URLRewrite& rewrite);
void from_json(const nlohmann::json& j, URLRewrite& rewrite);

}  // namespace qg

template <>
struct std::hash<qg::URLRewrite> {
    size_t operator()(const qg::URLRewrite& r) const noexcept;
};
