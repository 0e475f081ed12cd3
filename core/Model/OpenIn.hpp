#pragma once

#include "Support/EnumText.hpp"

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace qg {

// Where a link opens in the chosen browser.
enum class OpenIn { newTab, newWindow, currentTab };

namespace OpenIns {
inline constexpr auto names = enumText<OpenIn>(
    {{OpenIn::newTab, "newTab"}, {OpenIn::newWindow, "newWindow"}, {OpenIn::currentTab, "currentTab"}});
inline constexpr auto all = names.all();
inline std::string_view text(OpenIn value) { return names.text(value); }
inline std::optional<OpenIn> fromText(std::string_view text) { return names.fromText(text); }
// newTab -> newWindow -> currentTab -> newTab.
OpenIn next(OpenIn value);
}  // namespace OpenIns

void to_json(nlohmann::json& j, OpenIn value);
void from_json(const nlohmann::json& j, OpenIn& value);

}  // namespace qg
