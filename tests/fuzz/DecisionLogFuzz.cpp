// The decision log's file, "log.json": decoded as the log loads it (a JSON array of
// entries; any error makes the whole file unreadable), then each entry written back
// and read again.
#include "FuzzCheck.hpp"

#include "Log/LogEntry.hpp"
#include "Support/Json.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

using namespace qg;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<LogEntry> entries;
    try {
        auto j = nlohmann::json::parse(text);
        if (!j.is_array()) return 0;
        for (const auto& item : j) entries.push_back(LogEntry::fromJSON(item));
    } catch (const std::exception&) {
        return 0;  // the log moves such a file aside
    }
    for (const auto& entry : entries) {
        // Written as the log writes it, and read back: the same entry (the time may
        // move by the rounding of its seconds).
        auto again = LogEntry::fromJSON(nlohmann::json::parse(Json::compact(nlohmann::json(entry))));
        auto drift = again.receivedAt - entry.receivedAt;
        QG_FUZZ_CHECK(drift < std::chrono::milliseconds(1) && drift > -std::chrono::milliseconds(1));
        again.receivedAt = entry.receivedAt;
        QG_FUZZ_CHECK(again == entry);
        (void)entry.request();
        (void)entry.wasDecidedByRule();
    }
    return 0;
}
