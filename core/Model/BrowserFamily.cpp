#include "Model/BrowserFamily.hpp"

#include <nlohmann/json.hpp>

namespace qg {

namespace BrowserFamilies {

bool supportsPrivateMode(BrowserFamily family) {
    return family == BrowserFamily::chromium || family == BrowserFamily::firefox;
}

}  // namespace BrowserFamilies

void to_json(nlohmann::json& j, BrowserFamily family) { j = std::string(BrowserFamilies::text(family)); }

void from_json(const nlohmann::json& j, BrowserFamily& family) {
    auto parsed = BrowserFamilies::fromText(j.get<std::string>());
    if (!parsed) throw nlohmann::json::type_error::create(302, "unknown browser family", &j);
    family = *parsed;
}

}  // namespace qg
