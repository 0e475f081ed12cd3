#pragma once

#include "Model/URL.hpp"

#include <array>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace qg {

// Query parameters whose only job is to tell where a click came from. `clean` removes
// them from a link's text and leaves everything else exactly as it was written.
namespace TrackingParameters {

// Parameter names that are tracking everywhere (lowercase).
const std::unordered_set<std::string>& names();
// Name prefixes that are tracking everywhere, in the order they are tested.
const std::array<std::string_view, 8>& prefixes();
// Extra names that are tracking only on some sites; the host is given lowercased.
std::unordered_set<std::string> siteSpecific(std::string_view host);
// Whether the parameter name (any case) is tracking on the (lowercase) host.
bool isTracking(std::string_view name, std::string_view host);

struct Cleaned {
    URL url;
    std::vector<std::string> removed;  // decoded names as written, once per occurrence, in query order
};
// The link without its tracking parameters; unchanged (and no names) when it has none.
Cleaned clean(const URL& url);

}  // namespace TrackingParameters
}  // namespace qg
