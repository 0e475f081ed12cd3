#pragma once

#include "Support/EnumText.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace qg {

// The look of the menu-bar (tray) icon.
enum class MenuBarIconStyle { stack, mono, arrow };

namespace MenuBarIconStyles {
inline constexpr auto names = enumText<MenuBarIconStyle>(
    {{MenuBarIconStyle::stack, "stack"}, {MenuBarIconStyle::mono, "mono"}, {MenuBarIconStyle::arrow, "arrow"}});
inline constexpr auto all = names.all();
inline std::string_view text(MenuBarIconStyle value) { return names.text(value); }
inline std::optional<MenuBarIconStyle> fromText(std::string_view text) { return names.fromText(text); }
}  // namespace MenuBarIconStyles

}  // namespace qg
