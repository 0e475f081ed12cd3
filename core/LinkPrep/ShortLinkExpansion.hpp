#pragma once

#include "Model/URL.hpp"

#include <optional>
#include <string>
#include <vector>

namespace qg {

// What one expansion of a short link found.
struct ShortLinkExpansion {
    URL url;                             // the destination; the input when nothing was expanded
    std::vector<URL> hops;               // every URL requested, the short link first
    std::optional<std::string> failure;  // why it stopped short; absent when it ended normally
    bool operator==(const ShortLinkExpansion&) const = default;
};

}  // namespace qg
