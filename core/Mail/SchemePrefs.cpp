/*
 * Holds the rules by which the user's link-type preferences narrow the available applications, and
 * their JSON form. `offeredApps` filters the list, and `directApp` builds on it to find an
 * application that needs no question. `decode` and `encode` serve the store, which reads and
 * rewrites the whole file, so both must know every map.
 */
#include "Mail/SchemePrefs.hpp"

#include "Support/Json.hpp"
#include "Support/JsonDocument.hpp"

#include <algorithm>

namespace qg {

namespace {

// A missing key gives an empty map; a value of another type throws, so a damaged file is not taken
// for empty preferences.
template <class Value>
std::map<std::string, Value> readMap(const nlohmann::json& root, std::string_view key) {
    return Json::located(key, [&] {
        auto value = Json::optional<nlohmann::json>(root, key);
        if (!value) return std::map<std::string, Value>{};
        if (!value->is_object()) throw DecodingError("type must be object, but is " + std::string(value->type_name()));
        std::map<std::string, Value> out;
        for (const auto& entry : value->items()) {
            const nlohmann::json& item = entry.value();
            out[entry.key()] = Json::located(entry.key(), [&] { return item.template get<Value>(); });
        }
        return out;
    });
}

}  // namespace

std::vector<LinkScheme> SchemePrefs::allSchemes() const {
    std::vector<LinkScheme> own;
    for (const auto& [scheme, title] : custom)
        if (!LinkSchemes::find(scheme)) own.push_back({scheme, title});
    // Titles compare by character code, so "Zoom" comes before "apple". Equal titles keep the
    // order of `custom`, which is by scheme.
    std::stable_sort(own.begin(), own.end(),
                     [](const LinkScheme& a, const LinkScheme& b) { return a.title < b.title; });
    std::vector<LinkScheme> rows = LinkSchemes::all();
    rows.insert(rows.end(), own.begin(), own.end());
    return rows;
}

std::vector<std::string> SchemePrefs::offeredApps(const std::string& scheme,
                                                  const std::vector<std::string>& available) const {
    auto entry = offered.find(scheme);
    if (entry == offered.end()) return available;
    std::vector<std::string> kept;
    for (const auto& id : available)
        if (std::find(entry->second.begin(), entry->second.end(), id) != entry->second.end()) kept.push_back(id);
    // Falls back to the full list when none of the chosen applications is available: with "a" and
    // "b" offered but only "c" available, the result is "c". It is therefore empty only when
    // `available` is.
    return kept.empty() ? available : kept;
}

std::optional<std::string> SchemePrefs::directApp(const std::string& scheme,
                                                  const std::vector<std::string>& available) const {
    // The `always` choice wins even if the `offered` entry leaves it out, but is passed over while
    // unavailable. Then a single offered application opens directly: "a" always, "b" alone
    // available, gives "b".
    if (auto it = always.find(scheme);
        it != always.end() && std::find(available.begin(), available.end(), it->second) != available.end())
        return it->second;
    auto apps = offeredApps(scheme, available);
    if (apps.size() == 1) return apps.front();
    return std::nullopt;
}

std::string SchemePrefs::encode(const SchemePrefs& prefs) {
    auto object = [](const auto& map) {
        // Starts as an object because a default json value is null, and an empty map would be
        // written as null instead of {}.
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [key, value] : map) out[key] = value;
        return out;
    };
    nlohmann::json root = nlohmann::json::object();
    root["offered"] = object(prefs.offered);
    root["always"] = object(prefs.always);
    root["previous"] = object(prefs.previous);
    root["custom"] = object(prefs.custom);
    root["extraApps"] = object(prefs.extraApps);
    return Json::prettyEscapingSlashes(root);
}

// Keys not read here are lost at the next update, which writes back only what `encode` knows.
SchemePrefs SchemePrefs::decode(std::string_view text) {
    const nlohmann::json root = Json::parseObject(text);
    SchemePrefs prefs;
    prefs.offered = readMap<std::vector<std::string>>(root, "offered");
    prefs.always = readMap<std::string>(root, "always");
    prefs.previous = readMap<std::string>(root, "previous");
    prefs.custom = readMap<std::string>(root, "custom");
    prefs.extraApps = readMap<std::vector<std::string>>(root, "extraApps");
    return prefs;
}

SchemePrefsStore::SchemePrefsStore(std::filesystem::path file)
    : SchemeDocument<SchemePrefs>(std::move(file), {&SchemePrefs::decode, &SchemePrefs::encode, 4u << 20}) {}

}  // namespace qg
