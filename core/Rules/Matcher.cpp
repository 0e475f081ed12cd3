/*
 * Copies, compares, writes, reads and hashes the condition tree. Reading starts in from_json and
 * goes to read, which settles the one kind an object holds and passes its payload to that
 * alternative's reader; the readers of nested conditions call read again one level deeper. Writing
 * and hashing visit the variant and recurse through the members in the same way.
 */
#include "Rules/Matcher.hpp"

#include "Support/DecodingError.hpp"
#include "Support/Hash.hpp"
#include "Support/Json.hpp"
#include "Support/Overloads.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace qg {

bool Matcher::All::operator==(const All& other) const { return members == other.members; }
bool Matcher::Any::operator==(const Any& other) const { return members == other.members; }

Matcher::Not::Not(Matcher member) : member_(std::make_unique<Matcher>(std::move(member))) {}
// A moved-from Not holds null, so copying one yields another null instead of dereferencing it.
// member() makes no such check and needs a Not that still has its condition.
Matcher::Not::Not(const Not& other) : member_(other.member_ ? std::make_unique<Matcher>(*other.member_) : nullptr) {}
Matcher::Not& Matcher::Not::operator=(const Not& other) {
    // The copy is built before the old condition is released, so assigning from a Not inside this
    // one's own tree works, and a copy that throws leaves this object unchanged.
    if (this != &other) member_ = other.member_ ? std::make_unique<Matcher>(*other.member_) : nullptr;
    return *this;
}
Matcher::Not::~Not() = default;
bool Matcher::Not::operator==(const Not& other) const {
    // With a null on either side the pointers are compared: equal only if both are null. Otherwise
    // the conditions themselves are compared, not their addresses.
    if (!member_ || !other.member_) return member_ == other.member_;
    return *member_ == *other.member_;
}

namespace {

// Thrown past the readers of the levels in between, so that the error is located once,
// at the condition the nesting starts from, rather than at each of its levels.
struct TooDeep {};

// Declared ahead because members and the payload readers call it, and it reaches them in turn.
Matcher read(const nlohmann::json& j, size_t level);

std::vector<Matcher> members(const nlohmann::json& value, size_t level) {
    // Checked before size() is used: a JSON null has size 0 and would otherwise be read as an
    // empty list.
    if (!value.is_array()) throw nlohmann::json::type_error::create(302, "expected an array of matchers", &value);
    std::vector<Matcher> out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i)
        out.push_back(Json::located("[" + std::to_string(i) + "]", [&] { return read(value[i], level + 1); }));
    return out;
}

// A payload object takes only its own keys: a misspelt one would otherwise widen the condition.
void refuseUnknownKeys(const nlohmann::json& object, std::initializer_list<std::string_view> known,
                       std::string_view what) {
    // Only the keys of an object are checked here; a value of another type goes on to the reads
    // that follow the call.
    if (!object.is_object()) return;
    for (const auto& item : object.items()) {
        if (std::find(known.begin(), known.end(), item.key()) != known.end()) continue;
        std::string list;
        for (auto key : known) list += (list.empty() ? "" : ", ") + std::string(key);
        throw DecodingError("unknown key \"" + item.key() + "\" in " + std::string(what) + ", which takes " + list);
    }
}

}  // namespace

// Writes an object with a single key, the form read accepts. Nested conditions come back here
// through the JSON library's conversion, once for each member.
void to_json(nlohmann::json& j, const Matcher& matcher) {
    using M = Matcher;
    auto members = [](const std::vector<Matcher>& list) {
        auto out = nlohmann::json::array();
        for (const auto& m : list) out.push_back(m);
        return out;
    };
    // Every visitor has to return the same type, hence the explicit JSON return type on those that
    // hand back a string, a window or a condition.
    nlohmann::json payload =
        std::visit(Overloads{
                       [](const OneOf<M::Host, M::HostRegex, M::URLRegex, M::SourceWindow> auto& v) -> nlohmann::json {
                           return v.pattern;
                       },
                       [](const M::PathPrefix& v) -> nlohmann::json { return v.prefix; },
                       [](const M::Scheme& v) -> nlohmann::json { return v.scheme; },
                       [](const M::SourceApp& v) -> nlohmann::json { return v.desktopID; },
                       [](const M::Network& v) -> nlohmann::json { return v.name; },
                       [](const M::Query& v) {
                           auto query = nlohmann::json::object();
                           query["key"] = v.query.key;
                           // An absent value leaves the key out, while an empty string is written,
                           // so "any value" and "exactly the empty value" stay apart in the
                           // document.
                           if (v.query.value) query["value"] = *v.query.value;
                           return query;
                       },
                       [](const M::Time& v) -> nlohmann::json { return v.window; },
                       [&](const OneOf<M::All, M::Any> auto& v) { return members(v.members); },
                       [](const M::Not& v) -> nlohmann::json { return v.member(); },
                   },
                   matcher.value);
    j = nlohmann::json::object();
    j[std::string(MatcherKinds::text(matcher.kind()))] = std::move(payload);
}

namespace {

// An empty tag that selects the payload overload, since overloads cannot differ by return type
// alone. No alternative has to be constructed to choose its reader.
template <class Alternative>
using Of = std::type_identity<Alternative>;

// The payload under each kind's key, one reader per alternative.
Matcher::Host payload(Of<Matcher::Host>, const nlohmann::json& p, size_t) { return {p.get<std::string>()}; }
Matcher::HostRegex payload(Of<Matcher::HostRegex>, const nlohmann::json& p, size_t) { return {p.get<std::string>()}; }
Matcher::PathPrefix payload(Of<Matcher::PathPrefix>, const nlohmann::json& p, size_t) { return {p.get<std::string>()}; }
Matcher::URLRegex payload(Of<Matcher::URLRegex>, const nlohmann::json& p, size_t) { return {p.get<std::string>()}; }
Matcher::Scheme payload(Of<Matcher::Scheme>, const nlohmann::json& p, size_t) { return {p.get<std::string>()}; }
Matcher::Query payload(Of<Matcher::Query>, const nlohmann::json& p, size_t) {
    // Runs before the fields are read, so an unknown key is reported ahead of a problem with "key"
    // or "value".
    refuseUnknownKeys(p, {"key", "value"}, "a query");
    return {{Json::located("key", [&] { return Json::required<std::string>(p, "key"); }),
             Json::located("value", [&] { return Json::optional<std::string>(p, "value"); })}};
}
Matcher::SourceApp payload(Of<Matcher::SourceApp>, const nlohmann::json& p, size_t) { return {p.get<std::string>()}; }
Matcher::SourceWindow payload(Of<Matcher::SourceWindow>, const nlohmann::json& p, size_t) {
    return {p.get<std::string>()};
}
Matcher::Network payload(Of<Matcher::Network>, const nlohmann::json& p, size_t) { return {p.get<std::string>()}; }
Matcher::Time payload(Of<Matcher::Time>, const nlohmann::json& p, size_t) {
    refuseUnknownKeys(p, {"days", "start", "end"}, "a time window");
    return {p.get<TimeWindow>()};
}
Matcher::All payload(Of<Matcher::All>, const nlohmann::json& p, size_t level) { return {members(p, level)}; }
Matcher::Any payload(Of<Matcher::Any>, const nlohmann::json& p, size_t level) { return {members(p, level)}; }
// Counts a level just as a list member does, so a chain of "not" is held to the same limit.
Matcher::Not payload(Of<Matcher::Not>, const nlohmann::json& p, size_t level) {
    return Matcher::Not(read(p, level + 1));
}

// The payload of the kind at `index` of the variant, read by that alternative's reader.
template <size_t... I>
Matcher readPayload(size_t index, const nlohmann::json& p, size_t level, std::index_sequence<I...>) {
    using Reader = Matcher (*)(const nlohmann::json&, size_t);
    // One captureless lambda per alternative, stored as a plain function pointer, turns the
    // runtime index into a compile-time type. The index must be below the number of alternatives.
    static constexpr Reader readers[] = {[](const nlohmann::json& p, size_t level) {
        return Matcher{payload(Of<std::variant_alternative_t<I, Matcher::Value>>{}, p, level)};
    }...};
    return readers[index](p, level);
}

Matcher read(const nlohmann::json& j, size_t level) {
    // Tested before anything else, so recursion stops here. A host inside 64 "not" conditions is
    // read at level 64 and accepted; one more "not" puts it at 65 and throws.
    if (level > Matcher::maxNesting) throw TooDeep{};
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "a matcher must be an object", &j);
    std::vector<Matcher::Kind> found;
    // Kinds are gathered in table order, not document order: an object with "any" and "host" is
    // reported as ["host", "any"].
    for (auto kind : MatcherKinds::all)
        if (j.contains(MatcherKinds::text(kind))) found.push_back(kind);
    if (found.empty()) {
        // Name what is there instead: a misspelt condition is the usual cause.
        std::string known;
        for (auto kind : MatcherKinds::all)
            known += (known.empty() ? "" : ", ") + std::string(MatcherKinds::text(kind));
        // An empty object has no first key to name, so it must be handled before begin().key() is
        // used below.
        if (j.empty()) throw DecodingError("A matcher needs exactly one known key, got []");
        throw DecodingError("unknown key \"" + j.begin().key() + "\" in a matcher, which takes one of " + known);
    }
    if (found.size() != 1) {
        std::string list = "[";
        for (size_t i = 0; i < found.size(); ++i) {
            if (i) list += ", ";
            list += '"';
            list += MatcherKinds::text(found[i]);
            list += '"';
        }
        list += "]";
        throw DecodingError("A matcher needs exactly one known key, got " + list);
    }
    const std::string key(MatcherKinds::text(found[0]));
    // Any other key would be dropped, and the matcher would match far more than meant.
    for (const auto& item : j.items())
        if (item.key() != key)
            throw DecodingError("unknown key \"" + item.key() + "\" next to \"" + key +
                                "\": a matcher holds exactly one condition; join conditions with \"all\"");
    const auto& p = j.at(key);
    return Json::located(key, [&] {
        // The cast works because Kind follows the order of the variant's alternatives, which the
        // static_assert in the header enforces. A new alternative also needs its own payload
        // overload.
        return readPayload(static_cast<size_t>(found[0]), p, level,
                           std::make_index_sequence<std::variant_size_v<Matcher::Value>>{});
    });
}

}  // namespace

std::string Matcher::nestingProblem() {
    return "conditions are nested more than " + std::to_string(maxNesting) + " levels deep";
}

void from_json(const nlohmann::json& j, Matcher& matcher) {
    try {
        // The assignment happens only once the whole tree has been read, so a failed read leaves
        // the caller's matcher as it was.
        matcher = read(j, 0);  // the condition at the top is no level: only what it nests in counts
    } catch (const TooDeep&) {
        throw DecodingError(Matcher::nestingProblem());
    }
}

}  // namespace qg

size_t std::hash<qg::Matcher>::operator()(const qg::Matcher& m) const noexcept {
    using M = qg::Matcher;
    using qg::OneOf;
    // Starting from the alternative's index gives a host and a path prefix with the same text
    // different seeds, and likewise an empty "all" (10) and an empty "any" (11).
    size_t seed = m.value.index();
    auto text = [&](const std::string& value) { qg::hashCombineValue(seed, value); };
    // Equal matchers must hash equally, so only fields that take part in the comparison belong
    // here. A new alternative without a handler does not compile.
    std::visit(qg::Overloads{
                   [&](const OneOf<M::Host, M::HostRegex, M::URLRegex, M::SourceWindow> auto& v) { text(v.pattern); },
                   [&](const M::PathPrefix& v) { text(v.prefix); },
                   [&](const M::Scheme& v) { text(v.scheme); },
                   [&](const M::SourceApp& v) { text(v.desktopID); },
                   [&](const M::Network& v) { text(v.name); },
                   [&](const M::Query& v) {
                       qg::hashCombineValue(seed, v.query.key);
                       qg::hashCombineValue(seed, v.query.value);
                   },
                   [&](const M::Time& v) {
                       // Keeps absent days apart from an empty list: absent adds 0, empty adds 1,
                       // two days add 3 before the days themselves.
                       qg::hashCombine(seed, v.window.days ? v.window.days->size() + 1 : 0);
                       if (v.window.days)
                           for (auto d : *v.window.days) qg::hashCombineValue(seed, d);
                       qg::hashCombineValue(seed, v.window.start);
                       qg::hashCombineValue(seed, v.window.end);
                   },
                   [&](const OneOf<M::All, M::Any> auto& v) {
                       for (const auto& member : v.members) qg::hashCombine(seed, (*this)(member));
                   },
                   [&](const M::Not& v) { qg::hashCombine(seed, (*this)(v.member())); },
               },
               m.value);
    return seed;
}
