#pragma once

#include "Support/Time.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// One address of a browser's history with its latest visit.
struct HistoryRecord {
    std::string url;
    Timestamp lastVisit;
    int64_t visitCount = 0;

    bool operator==(const HistoryRecord&) const = default;
};

// A history row as a reader hands it over while it reads: the address is the database's
// own text, valid only during the call.
struct HistoryRow {
    std::string_view url;
    Timestamp lastVisit;
    int64_t visitCount = 0;
};

// What takes the rows of a history read: `row` each row as it comes, `restart` before the
// rows are read again from the start (after a read the browser disturbed).
struct HistoryRows {
    std::function<void(const HistoryRow&)> row;
    std::function<void()> restart;

    // The rows `read` hands over, kept as records in the order they were read.
    template <class Read>
    static std::vector<HistoryRecord> collect(Read read) {
        std::vector<HistoryRecord> records;
        read(HistoryRows{[&records](const HistoryRow& r) {
                             records.push_back({std::string(r.url), r.lastVisit, r.visitCount});
                         },
                         [&records] { records.clear(); }});
        return records;
    }
};

}  // namespace qg
