#pragma once

#include "Support/Time.hpp"

#include <optional>
#include <string>

namespace qg {

// One cookie of a browser's cookie database, without its value (never read).
struct CookieRecord {
    std::string host;  // lower case, one leading "." removed
    std::string name;
    std::optional<Timestamp> expires;
    std::optional<Timestamp> lastAccess;
    bool persistent = false;
    std::optional<std::string> container;  // Firefox container id

    bool operator==(const CookieRecord&) const = default;
};

}  // namespace qg
