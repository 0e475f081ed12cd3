#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qg {

// The desktop's default application for a MIME type ("x-scheme-handler/mailto"): its
// desktop-entry file name ("thunderbird.desktop"), or nothing when there is none.
// Called on worker threads.
using DefaultAppLookup = std::function<std::optional<std::string>(const std::string& mimeType)>;

}  // namespace qg
