/*
 * Converts a focus default to and from JSON. Reading fills a local value first, so a failure on
 * either key leaves the caller's object as it was.
 */
#include "Settings/FocusDefault.hpp"

#include "Support/Json.hpp"

namespace qg {

void to_json(nlohmann::json& j, const FocusDefault& focus) {
    j = nlohmann::json::object();
    j["target"] = focus.target;
    j["alwaysUse"] = focus.alwaysUse;
}

void from_json(const nlohmann::json& j, FocusDefault& focus) {
    FocusDefault f;
    f.target = Json::required<BrowserTarget>(j, "target");
    f.alwaysUse = Json::required<bool>(j, "alwaysUse");
    focus = std::move(f);
}

}  // namespace qg
