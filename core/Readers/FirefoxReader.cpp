/*
 * Reads a Firefox profile's cookies and history into the same records as the Chromium reader, with
 * the container taken from each cookie's origin attributes. History streams through ReaderRows,
 * while cookies are gathered into a vector.
 */
#include "Readers/FirefoxReader.hpp"

#include "Readers/BrowserTime.hpp"
#include "Readers/ReaderRows.hpp"
#include "Readers/SQLiteSnapshot.hpp"

#include <sqlite3.h>

namespace qg::FirefoxReader {

namespace fs = std::filesystem;

std::vector<CookieRecord> cookies(const fs::path& profileDir) {
    const fs::path database = profileDir / "cookies.sqlite";
    if (!ReaderRows::exists(database)) return {};
    return SQLiteSnapshot::read<CookieRecord>(
        database, {"moz_cookies"}, "SELECT host, name, expiry, lastAccessed, originAttributes FROM moz_cookies", {},
        [](sqlite3_stmt* row) -> std::optional<CookieRecord> {
            // The query selects no persistence column, so each cookie is marked persistent. The
            // two times differ in unit: the expiry goes through the seconds-or-milliseconds
            // conversion, the last access is in microseconds.
            return CookieRecord{ReaderRows::cookieHost(SQLiteSnapshot::text(row, 0)),
                                SQLiteSnapshot::text(row, 1),
                                BrowserTime::firefoxExpiry(SQLiteSnapshot::integer(row, 2)),
                                BrowserTime::firefox(SQLiteSnapshot::integer(row, 3)),
                                true,
                                containerID(SQLiteSnapshot::text(row, 4))};
        });
}

std::vector<HistoryRecord> history(const fs::path& profileDir, Timestamp since) {
    return HistoryRows::collect([&](const HistoryRows& rows) { history(profileDir, since, rows); });
}

void history(const fs::path& profileDir, Timestamp since, const HistoryRows& rows) {
    // The selected columns must stay in the order address, time, count, because
    // ReaderRows::history reads them by index.
    ReaderRows::history(profileDir / "places.sqlite", "moz_places",
                        "SELECT url, last_visit_date, visit_count FROM moz_places WHERE last_visit_date > ?1",
                        BrowserTime::unixMicroseconds(since), &BrowserTime::firefox, rows);
}

// Walks the "&"-separated pieces after the caret until one names a container:
// "^privateBrowsingId=1&userContextId=2" skips the first piece and returns "2".
std::optional<std::string> containerID(std::string_view attributes) {
    if (!attributes.starts_with('^')) return std::nullopt;
    attributes.remove_prefix(1);
    while (!attributes.empty()) {
        const size_t amp = attributes.find('&');
        std::string_view piece = attributes.substr(0, amp);
        // The rest is cut off before the piece is examined, so the `continue` below still moves
        // forward. After the last piece it becomes empty, which ends the loop.
        attributes = amp == std::string_view::npos ? std::string_view{} : attributes.substr(amp + 1);
        const size_t eq = piece.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = piece.substr(0, eq), value = piece.substr(eq + 1);
        if (key == "userContextId" && !value.empty() && value != "0") return std::string(value);
    }
    return std::nullopt;
}

}  // namespace qg::FirefoxReader
