/*
 * Fixes the edition at compile time and forwards the real home to QuillgatePaths.
 */
#pragma once

#include "Settings/QuillgatePaths.hpp"

namespace qg::Edition {
inline constexpr bool isAppStore = false;
inline std::filesystem::path realHome() { return QuillgatePaths::realHome(); }
}  // namespace qg::Edition
