#include "Catalog/BrowserDefinition.hpp"

#include "Support/Json.hpp"

namespace qg {

void to_json(nlohmann::json& j, const BrowserDefinition& d) {
    j = nlohmann::json::object();
    j["id"] = d.id;
    j["name"] = d.name;
    j["family"] = d.family;
    j["appPath"] = d.appPath;
    if (d.dataDir) j["dataDir"] = *d.dataDir;
    j["explicitUserDataDir"] = d.explicitUserDataDir;
    if (!d.launchArguments.empty()) j["launchArguments"] = d.launchArguments;
}

void from_json(const nlohmann::json& j, BrowserDefinition& definition) {
    BrowserDefinition d;
    d.id = Json::required<std::string>(j, "id");
    d.name = Json::required<std::string>(j, "name");
    d.family = Json::required<BrowserFamily>(j, "family");
    d.appPath = Json::required<std::string>(j, "appPath");
    d.dataDir = Json::optional<std::string>(j, "dataDir");
    d.explicitUserDataDir = Json::optional<bool>(j, "explicitUserDataDir").value_or(false);
    d.launchArguments =
        Json::optional<std::vector<std::string>>(j, "launchArguments").value_or(std::vector<std::string>{});
    definition = std::move(d);
}

}  // namespace qg
