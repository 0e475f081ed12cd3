#pragma once

#include "Support/Time.hpp"

#include <cstdint>
#include <string>

namespace qg {

// One address of a browser's history with its latest visit.
struct HistoryRecord {
    std::string url;
    Timestamp lastVisit;
    int64_t visitCount = 0;

    bool operator==(const HistoryRecord&) const = default;
};

}  // namespace qg
