#pragma once

#include <string_view>

// The programs that launch plans run, shared by the planners and the runner.
namespace qg::LaunchCommand {

inline constexpr std::string_view open = "/usr/bin/open";
// Freedesktop application launches: "/usr/bin/env" "gtk-launch" <desktop id> <link>.
inline constexpr std::string_view env = "/usr/bin/env";
inline constexpr std::string_view gtkLaunch = "gtk-launch";

}  // namespace qg::LaunchCommand
