#pragma once

#include "Readers/CookieRecord.hpp"
#include "Readers/HistoryRecord.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// A Firefox profile's "cookies.sqlite" and "places.sqlite". A missing database reads as
// empty; any other failure throws SQLiteError.
namespace FirefoxReader {
std::vector<CookieRecord> cookies(const std::filesystem::path& profileDir);
// Addresses last visited after `since`, kept or handed to `rows` as they are read.
std::vector<HistoryRecord> history(const std::filesystem::path& profileDir, Timestamp since);
void history(const std::filesystem::path& profileDir, Timestamp since, const HistoryRows& rows);
// The container of a cookie's origin attributes ("^userContextId=2&..."); nothing outside
// a container (no caret, no id, id 0).
std::optional<std::string> containerID(std::string_view originAttributes);
}  // namespace FirefoxReader

}  // namespace qg
