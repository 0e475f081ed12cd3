#pragma once

#include "Readers/CookieRecord.hpp"
#include "Readers/HistoryRecord.hpp"

#include <filesystem>
#include <optional>
#include <vector>

namespace qg {

// A Chromium-family profile's cookie and history databases. A missing database reads
// as empty; any other failure throws SQLiteError.
namespace ChromiumReader {
// "Cookies" or "Network/Cookies"; when both exist, the one modified last (the other is
// left over from a move between the two).
std::vector<CookieRecord> cookies(const std::filesystem::path& profileDir);
// The cookie database `cookies` reads; nothing when there is none.
std::optional<std::filesystem::path> cookieDatabase(const std::filesystem::path& profileDir);
// Addresses last visited after `since`, kept or handed to `rows` as they are read.
std::vector<HistoryRecord> history(const std::filesystem::path& profileDir, Timestamp since);
void history(const std::filesystem::path& profileDir, Timestamp since, const HistoryRows& rows);
}  // namespace ChromiumReader

}  // namespace qg
