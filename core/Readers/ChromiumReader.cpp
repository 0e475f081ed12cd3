/*
 * Finds a Chromium profile's databases and maps their columns to the shared cookie and history
 * records. Cookies are returned as a vector; history streams through ReaderRows, and the vector
 * overload merely collects that stream.
 */
#include "Readers/ChromiumReader.hpp"

#include "Readers/BrowserTime.hpp"
#include "Readers/ReaderRows.hpp"
#include "Readers/SQLiteSnapshot.hpp"

#include <sqlite3.h>

namespace qg::ChromiumReader {

namespace fs = std::filesystem;

std::optional<fs::path> cookieDatabase(const fs::path& profileDir) {
    std::error_code ec;
    const fs::path old = profileDir / "Cookies";
    const fs::path moved = profileDir / "Network" / "Cookies";
    // With an error_code a missing file is reported, not thrown. Each call resets `ec`, so the
    // flag must be taken before the next call.
    const auto oldTime = fs::last_write_time(old, ec);
    const bool hasOld = !ec;
    const auto movedTime = fs::last_write_time(moved, ec);
    const bool hasMoved = !ec;
    // Equal times choose the old place.
    if (hasOld && hasMoved) return movedTime > oldTime ? moved : old;
    if (hasOld) return old;
    if (hasMoved) return moved;
    return std::nullopt;
}

std::vector<CookieRecord> cookies(const fs::path& profileDir) {
    const auto database = cookieDatabase(profileDir);
    if (!database) return {};
    return SQLiteSnapshot::read<CookieRecord>(
        *database, {"cookies"}, "SELECT host_key, name, expires_utc, last_access_utc, is_persistent FROM cookies", {},
        [](sqlite3_stmt* row) -> std::optional<CookieRecord> {
            // Columns are read by position, so the order in the SELECT must match. An expires_utc
            // of 0 gives no expiry, and the container stays empty.
            return CookieRecord{ReaderRows::cookieHost(SQLiteSnapshot::text(row, 0)),
                                SQLiteSnapshot::text(row, 1),
                                BrowserTime::chromium(SQLiteSnapshot::integer(row, 2)),
                                BrowserTime::chromium(SQLiteSnapshot::integer(row, 3)),
                                SQLiteSnapshot::integer(row, 4) != 0,
                                std::nullopt};
        });
}

std::vector<HistoryRecord> history(const fs::path& profileDir, Timestamp since) {
    return HistoryRows::collect([&](const HistoryRows& rows) { history(profileDir, since, rows); });
}

void history(const fs::path& profileDir, Timestamp since, const HistoryRows& rows) {
    // `since` is converted to the column's own unit, so SQLite compares raw integers: 1970-01-01
    // is bound as 11,644,473,600,000,000.
    ReaderRows::history(profileDir / "History", "urls",
                        "SELECT url, last_visit_time, visit_count FROM urls WHERE last_visit_time > ?1",
                        BrowserTime::toChromium(since), &BrowserTime::chromium, rows);
}

}  // namespace qg::ChromiumReader
