#pragma once

#include "Support/EnumText.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace qg {

// The look of the menu-bar (tray) icon.
enum class TrayIconStyle { stack, mono, arrow };

namespace TrayIconStyles {
inline constexpr auto names = enumText<TrayIconStyle>(
    {{TrayIconStyle::stack, "stack"}, {TrayIconStyle::mono, "mono"}, {TrayIconStyle::arrow, "arrow"}});
inline constexpr auto all = names.all();
inline std::string_view text(TrayIconStyle value) { return names.text(value); }
inline std::optional<TrayIconStyle> fromText(std::string_view text) { return names.fromText(text); }
}  // namespace TrayIconStyles

}  // namespace qg
