#include "Rules/Rule.hpp"

#include "Model/UUID.hpp"
#include "Support/DecodingError.hpp"
#include "Support/Hash.hpp"
#include "Support/Json.hpp"

namespace qg {

namespace {

// RFC 3339 internet date-time without fractions: YYYY-MM-DDTHH:MM:SS then Z or ±HH:MM.
std::optional<Timestamp> expiry(const std::string& text) {
    static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd";
    if (text.size() != shape.size() + 1 && text.size() != shape.size() + 6) return std::nullopt;
    for (size_t i = 0; i < shape.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return std::nullopt;
    }
    std::string_view zone = std::string_view(text).substr(shape.size());
    auto digit = [&](size_t i) { return zone[i] >= '0' && zone[i] <= '9'; };
    if (zone.size() == 1 ? zone != "Z"
                         : ((zone[0] != '+' && zone[0] != '-') || zone[3] != ':' || !digit(1) || !digit(2) ||
                            !digit(4) || !digit(5)))
        return std::nullopt;
    return Time::parseISO8601(text);
}

}  // namespace

void to_json(nlohmann::json& j, const Rule& rule) {
    j = nlohmann::json::object();
    j["id"] = rule.id;
    j["name"] = rule.name;
    j["enabled"] = rule.enabled;
    j["match"] = rule.match;
    j["action"] = rule.action;
    if (rule.expiresAt) j["expiresAt"] = Time::iso8601(*rule.expiresAt);
}

void from_json(const nlohmann::json& j, Rule& rule) {
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "a rule must be an object", &j);
    Rule r;
    if (auto id = Json::located("id", [&] { return Json::optional<std::string>(j, "id"); }))
        r.id = std::move(*id);
    else
        r.id = UUID::random().text();
    // A missing required key is the rule's problem; a bad value is located at its key.
    auto required = [&](std::string_view key, auto& field) {
        auto it = j.find(key);
        if (it == j.end())
            throw nlohmann::json::out_of_range::create(403, "key '" + std::string(key) + "' not found", &j);
        Json::located(key, [&] { it->get_to(field); });
    };
    required("name", r.name);
    r.enabled = Json::located("enabled", [&] { return Json::optional<bool>(j, "enabled"); }).value_or(true);
    required("match", r.match);
    required("action", r.action);
    if (auto text = Json::located("expiresAt", [&] { return Json::optional<std::string>(j, "expiresAt"); })) {
        r.expiresAt = expiry(*text);
        if (!r.expiresAt) throw DecodingError("expiresAt must be an ISO 8601 date, got " + *text);
    }
    rule = std::move(r);
}

}  // namespace qg

size_t std::hash<qg::Rule>::operator()(const qg::Rule& r) const noexcept {
    size_t seed = 0;
    qg::hashCombineValue(seed, r.id);
    qg::hashCombineValue(seed, r.name);
    qg::hashCombineValue(seed, r.enabled);
    qg::hashCombineValue(seed, r.match);
    qg::hashCombineValue(seed, r.action);
    qg::hashCombine(seed, r.expiresAt ? 1 : 0);
    if (r.expiresAt) qg::hashCombineValue(seed, r.expiresAt->time_since_epoch().count());
    return seed;
}
