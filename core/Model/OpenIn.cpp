#include "Model/OpenIn.hpp"

#include <nlohmann/json.hpp>

namespace qg {

namespace OpenIns {

OpenIn next(OpenIn value) {
    switch (value) {
    case OpenIn::newTab: return OpenIn::newWindow;
    case OpenIn::newWindow: return OpenIn::currentTab;
    case OpenIn::currentTab: return OpenIn::newTab;
    }
    return OpenIn::newTab;
}

}  // namespace OpenIns

void to_json(nlohmann::json& j, OpenIn value) { j = std::string(OpenIns::text(value)); }

void from_json(const nlohmann::json& j, OpenIn& value) {
    auto parsed = OpenIns::fromText(j.get<std::string>());
    if (!parsed) throw nlohmann::json::type_error::create(302, "unknown openIn value", &j);
    value = *parsed;
}

}  // namespace qg
