#pragma once

#include "Rules/TimeWindow.hpp"
#include "Support/EnumText.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qg {

// Payload of a query condition: an item named `key`, with exactly `value` when one is given.
struct QueryValue {
    std::string key;
    std::optional<std::string> value;  // absent = any value
    bool operator==(const QueryValue&) const = default;
};

// The condition of a rule: a tree of tests on the link, its source and the moment.
// A value: copies are deep, nothing is shared between them.
struct Matcher {
    struct Host {
        std::string pattern;
        bool operator==(const Host&) const = default;
    };
    struct HostRegex {
        std::string pattern;
        bool operator==(const HostRegex&) const = default;
    };
    struct PathPrefix {
        std::string prefix;
        bool operator==(const PathPrefix&) const = default;
    };
    struct URLRegex {
        std::string pattern;
        bool operator==(const URLRegex&) const = default;
    };
    struct Scheme {
        std::string scheme;
        bool operator==(const Scheme&) const = default;
    };
    struct Query {
        QueryValue query;
        bool operator==(const Query&) const = default;
    };
    struct SourceApp {
        std::string desktopID;
        bool operator==(const SourceApp&) const = default;
    };
    struct SourceWindow {
        std::string pattern;
        bool operator==(const SourceWindow&) const = default;
    };
    struct Network {
        std::string name;
        bool operator==(const Network&) const = default;
    };
    struct Time {
        TimeWindow window;
        bool operator==(const Time&) const = default;
    };
    struct All {
        std::vector<Matcher> members;
        bool operator==(const All&) const;
    };
    struct Any {
        std::vector<Matcher> members;
        bool operator==(const Any&) const;
    };
    struct Not {
        explicit Not(Matcher member);
        Not(const Not& other);
        Not(Not&&) noexcept = default;
        Not& operator=(const Not& other);
        Not& operator=(Not&&) noexcept = default;
        ~Not();
        const Matcher& member() const { return *member_; }
        bool operator==(const Not& other) const;

      private:
        std::unique_ptr<Matcher> member_;
    };

    // In the order of Kind.
    using Value = std::variant<Host, HostRegex, PathPrefix, URLRegex, Scheme, Query, SourceApp, SourceWindow, Network,
                               Time, All, Any, Not>;
    Value value;

    // The kind of each alternative of Value, in its order; named in MatcherKinds.
    enum class Kind {
        host,
        hostRegex,
        pathPrefix,
        urlRegex,
        scheme,
        query,
        sourceApp,
        sourceWindow,
        network,
        timeWindow,
        all,
        any,
        negation
    };
    Kind kind() const { return static_cast<Kind>(value.index()); }

    static Matcher host(std::string pattern) { return {Host{std::move(pattern)}}; }
    static Matcher hostRegex(std::string pattern) { return {HostRegex{std::move(pattern)}}; }
    static Matcher pathPrefix(std::string prefix) { return {PathPrefix{std::move(prefix)}}; }
    static Matcher urlRegex(std::string pattern) { return {URLRegex{std::move(pattern)}}; }
    static Matcher scheme(std::string scheme) { return {Scheme{std::move(scheme)}}; }
    static Matcher query(std::string key, std::optional<std::string> value = std::nullopt) {
        return {Query{{std::move(key), std::move(value)}}};
    }
    static Matcher sourceApp(std::string desktopID) { return {SourceApp{std::move(desktopID)}}; }
    static Matcher sourceWindow(std::string pattern) { return {SourceWindow{std::move(pattern)}}; }
    static Matcher network(std::string name) { return {Network{std::move(name)}}; }
    static Matcher timeWindow(TimeWindow window) { return {Time{std::move(window)}}; }
    static Matcher all(std::vector<Matcher> members) { return {All{std::move(members)}}; }
    static Matcher any(std::vector<Matcher> members) { return {Any{std::move(members)}}; }
    // The `not` alternative (the word itself is reserved in C++).
    static Matcher negation(Matcher member) { return {Not(std::move(member))}; }

    // The most levels a condition nests (`all`, `any` and `not` each add one; the
    // condition they end in adds none), far
    // beyond any real rule: deeper ones are not read, so that nothing that walks a
    // condition (comparing, hashing, matching, writing) can run out of stack.
    static constexpr size_t maxNesting = 64;
    // The text of the error for a condition nested deeper.
    static std::string nestingProblem();

    // The JSON form as compact UTF-8 text with sorted keys and unescaped slashes, as
    // shown in the rule list and edited as an advanced condition; "{}" if it cannot be written.
    std::string json() const;
    // Reads such a text; throws DecodingError with the reading error's text.
    static Matcher fromJSON(std::string_view text);

    bool operator==(const Matcher&) const = default;
};

// The document key of each kind of condition.
namespace MatcherKinds {
inline constexpr auto names = enumText<Matcher::Kind>({
    {Matcher::Kind::host, "host"},
    {Matcher::Kind::hostRegex, "hostRegex"},
    {Matcher::Kind::pathPrefix, "pathPrefix"},
    {Matcher::Kind::urlRegex, "urlRegex"},
    {Matcher::Kind::scheme, "scheme"},
    {Matcher::Kind::query, "query"},
    {Matcher::Kind::sourceApp, "sourceApp"},
    {Matcher::Kind::sourceWindow, "sourceWindow"},
    {Matcher::Kind::network, "network"},
    {Matcher::Kind::timeWindow, "timeWindow"},
    {Matcher::Kind::all, "all"},
    {Matcher::Kind::any, "any"},
    {Matcher::Kind::negation, "not"},
});
inline constexpr auto all = names.all();
inline std::string_view text(Matcher::Kind kind) { return names.text(kind); }
inline std::optional<Matcher::Kind> fromText(std::string_view text) { return names.fromText(text); }

// Kind(i) is the variant's alternative i, and the table lists each kind once, in that order.
consteval bool inVariantOrder() {
    if (all.size() != std::variant_size_v<Matcher::Value>) return false;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] != static_cast<Matcher::Kind>(i)) return false;
    return true;
}
static_assert(inVariantOrder(), "MatcherKinds::names lists every alternative of Matcher::Value in its order");
}  // namespace MatcherKinds

// An object with exactly one of the thirteen keys and nothing else. Several of them
// throw DecodingError "A matcher needs exactly one known key, got [...]", none of them
// a DecodingError naming the object's first key (or saying it is empty); one
// with a key besides it throws DecodingError naming that key (dropping it would widen
// the condition), and so does a "query" or "timeWindow" object with a key of its own
// it does not take. Errors inside are located at their key ("all[1].host"). A condition
// nested deeper than maxNesting throws DecodingError(nestingProblem()), located at its top.
void to_json(nlohmann::json& j, const Matcher& matcher);
void from_json(const nlohmann::json& j, Matcher& matcher);

}  // namespace qg

template <>
struct std::hash<qg::Matcher> {
    size_t operator()(const qg::Matcher& m) const noexcept;
};
