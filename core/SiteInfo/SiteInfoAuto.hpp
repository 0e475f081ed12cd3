#pragma once

#include "Model/URL.hpp"

#include <array>
#include <string_view>

namespace qg {

// Whether the picker looks site information up by itself for a link: only web links
// to public names, never local names, address literals or bare words.
namespace SiteInfoAuto {

inline constexpr std::array<std::string_view, 5> localSuffixes = {".local", ".localhost", ".internal", ".lan",
                                                                  ".home.arpa"};

bool shouldLookUp(const URL& url, bool enabled);

}  // namespace SiteInfoAuto
}  // namespace qg
