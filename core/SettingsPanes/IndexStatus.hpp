#pragma once

#include "Catalog/BrowserCatalog.hpp"
#include "Index/SignalIndex.hpp"

#include <optional>
#include <string>
#include <vector>

namespace qg::IndexStatus {

// When the index was built, as a time of day; nothing before the first build.
std::optional<std::string> builtTime(const SignalIndex& index);
// "⚠︎ LABEL — SOURCE: MESSAGE" for each source the build could not read, in its order.
std::vector<std::string> issueLines(const SignalIndex& index, const BrowserCatalog& catalog);

}  // namespace qg::IndexStatus
