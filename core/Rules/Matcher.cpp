#include "Rules/Matcher.hpp"

#include "Support/DecodingError.hpp"
#include "Support/Hash.hpp"
#include "Support/Json.hpp"

#include <algorithm>

namespace qg {

bool Matcher::All::operator==(const All& other) const { return members == other.members; }
bool Matcher::Any::operator==(const Any& other) const { return members == other.members; }

Matcher::Not::Not(Matcher member) : member_(std::make_unique<Matcher>(std::move(member))) {}
Matcher::Not::Not(const Not& other) : member_(other.member_ ? std::make_unique<Matcher>(*other.member_) : nullptr) {}
Matcher::Not& Matcher::Not::operator=(const Not& other) {
    if (this != &other) member_ = other.member_ ? std::make_unique<Matcher>(*other.member_) : nullptr;
    return *this;
}
Matcher::Not::~Not() = default;
bool Matcher::Not::operator==(const Not& other) const {
    if (!member_ || !other.member_) return member_ == other.member_;
    return *member_ == *other.member_;
}

namespace {

// Thrown past the readers of the levels in between, so that the error is located once,
// at the condition the nesting starts from, rather than at each of its levels.
struct TooDeep {};

Matcher read(const nlohmann::json& j, size_t level);

std::vector<Matcher> members(const nlohmann::json& value, size_t level) {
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
    if (!object.is_object()) return;
    for (const auto& item : object.items()) {
        if (std::find(known.begin(), known.end(), item.key()) != known.end()) continue;
        std::string list;
        for (auto key : known) list += (list.empty() ? "" : ", ") + std::string(key);
        throw DecodingError("unknown key \"" + item.key() + "\" in " + std::string(what) + ", which takes " + list);
    }
}

}  // namespace

void to_json(nlohmann::json& j, const Matcher& matcher) {
    nlohmann::json payload;
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, Matcher::Host> || std::is_same_v<V, Matcher::HostRegex> ||
                          std::is_same_v<V, Matcher::URLRegex> || std::is_same_v<V, Matcher::SourceWindow>)
                payload = v.pattern;
            else if constexpr (std::is_same_v<V, Matcher::PathPrefix>)
                payload = v.prefix;
            else if constexpr (std::is_same_v<V, Matcher::Scheme>)
                payload = v.scheme;
            else if constexpr (std::is_same_v<V, Matcher::SourceApp>)
                payload = v.bundleID;
            else if constexpr (std::is_same_v<V, Matcher::Network>)
                payload = v.name;
            else if constexpr (std::is_same_v<V, Matcher::Query>) {
                payload = nlohmann::json::object();
                payload["key"] = v.query.key;
                if (v.query.value) payload["value"] = *v.query.value;
            } else if constexpr (std::is_same_v<V, Matcher::Time>)
                payload = v.window;
            else if constexpr (std::is_same_v<V, Matcher::All> || std::is_same_v<V, Matcher::Any>) {
                payload = nlohmann::json::array();
                for (const auto& m : v.members) payload.push_back(m);
            } else
                payload = v.member();
        },
        matcher.value);
    j = nlohmann::json::object();
    j[Matcher::keys[matcher.value.index()]] = std::move(payload);
}

namespace {

Matcher read(const nlohmann::json& j, size_t level) {
    if (level > Matcher::maxNesting) throw TooDeep{};
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "a matcher must be an object", &j);
    std::vector<size_t> found;
    for (size_t i = 0; i < std::size(Matcher::keys); ++i)
        if (j.contains(Matcher::keys[i])) found.push_back(i);
    if (found.size() != 1) {
        std::string list = "[";
        for (size_t i = 0; i < found.size(); ++i) {
            if (i) list += ", ";
            list += '"';
            list += Matcher::keys[found[i]];
            list += '"';
        }
        list += "]";
        throw DecodingError("A matcher needs exactly one known key, got " + list);
    }
    const char* key = Matcher::keys[found[0]];
    // Any other key would be dropped, and the matcher would match far more than meant.
    for (const auto& item : j.items())
        if (item.key() != key)
            throw DecodingError("unknown key \"" + item.key() + "\" next to \"" + key +
                                "\": a matcher holds exactly one condition; join conditions with \"all\"");
    const auto& p = j.at(key);
    Matcher matcher;
    Json::located(key, [&] {
        switch (found[0]) {
        case 0: matcher = Matcher::host(p.get<std::string>()); break;
        case 1: matcher = Matcher::hostRegex(p.get<std::string>()); break;
        case 2: matcher = Matcher::pathPrefix(p.get<std::string>()); break;
        case 3: matcher = Matcher::urlRegex(p.get<std::string>()); break;
        case 4: matcher = Matcher::scheme(p.get<std::string>()); break;
        case 5:
            refuseUnknownKeys(p, {"key", "value"}, "a query");
            matcher = Matcher::query(Json::located("key", [&] { return Json::required<std::string>(p, "key"); }),
                                     Json::located("value", [&] { return Json::optional<std::string>(p, "value"); }));
            break;
        case 6: matcher = Matcher::sourceApp(p.get<std::string>()); break;
        case 7: matcher = Matcher::sourceWindow(p.get<std::string>()); break;
        case 8: matcher = Matcher::network(p.get<std::string>()); break;
        case 9:
            refuseUnknownKeys(p, {"days", "start", "end"}, "a time window");
            matcher = Matcher::timeWindow(p.get<TimeWindow>());
            break;
        case 10: matcher = Matcher::all(members(p, level)); break;
        case 11: matcher = Matcher::any(members(p, level)); break;
        default: matcher = Matcher::negation(read(p, level + 1)); break;
        }
    });
    return matcher;
}

}  // namespace

std::string Matcher::nestingProblem() {
    return "conditions are nested more than " + std::to_string(maxNesting) + " levels deep";
}

void from_json(const nlohmann::json& j, Matcher& matcher) {
    try {
        matcher = read(j, 1);
    } catch (const TooDeep&) {
        throw DecodingError(Matcher::nestingProblem());
    }
}

}  // namespace qg

size_t std::hash<qg::Matcher>::operator()(const qg::Matcher& m) const noexcept {
    size_t seed = m.value.index();
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, qg::Matcher::Host> || std::is_same_v<V, qg::Matcher::HostRegex> ||
                          std::is_same_v<V, qg::Matcher::URLRegex> || std::is_same_v<V, qg::Matcher::SourceWindow>)
                qg::hashCombineValue(seed, v.pattern);
            else if constexpr (std::is_same_v<V, qg::Matcher::PathPrefix>)
                qg::hashCombineValue(seed, v.prefix);
            else if constexpr (std::is_same_v<V, qg::Matcher::Scheme>)
                qg::hashCombineValue(seed, v.scheme);
            else if constexpr (std::is_same_v<V, qg::Matcher::SourceApp>)
                qg::hashCombineValue(seed, v.bundleID);
            else if constexpr (std::is_same_v<V, qg::Matcher::Network>)
                qg::hashCombineValue(seed, v.name);
            else if constexpr (std::is_same_v<V, qg::Matcher::Query>) {
                qg::hashCombineValue(seed, v.query.key);
                qg::hashCombineValue(seed, v.query.value);
            } else if constexpr (std::is_same_v<V, qg::Matcher::Time>) {
                qg::hashCombine(seed, v.window.days ? v.window.days->size() + 1 : 0);
                if (v.window.days)
                    for (auto d : *v.window.days) qg::hashCombineValue(seed, d);
                qg::hashCombineValue(seed, v.window.start);
                qg::hashCombineValue(seed, v.window.end);
            } else if constexpr (std::is_same_v<V, qg::Matcher::All> || std::is_same_v<V, qg::Matcher::Any>) {
                for (const auto& member : v.members) qg::hashCombine(seed, (*this)(member));
            } else
                qg::hashCombine(seed, (*this)(v.member()));
        },
        m.value);
    return seed;
}
