#pragma once

#include "Support/EnumText.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace qg {

// The launch and data family of a browser.
enum class BrowserFamily { chromium, firefox, safari, other };

namespace BrowserFamilies {
inline constexpr auto names = enumText<BrowserFamily>({{BrowserFamily::chromium, "chromium"},
                                                       {BrowserFamily::firefox, "firefox"},
                                                       {BrowserFamily::safari, "safari"},
                                                       {BrowserFamily::other, "other"}});
inline constexpr auto all = names.all();
inline std::string_view text(BrowserFamily family) { return names.text(family); }
// Exact, case-sensitive match of a text value.
inline std::optional<BrowserFamily> fromText(std::string_view text) { return names.fromText(text); }
bool supportsPrivateMode(BrowserFamily family);
}  // namespace BrowserFamilies

void to_json(nlohmann::json& j, BrowserFamily family);
void from_json(const nlohmann::json& j, BrowserFamily& family);

}  // namespace qg
