#include "Readers/SafariReader_mac.hpp"

#include "Readers/ReaderRows.hpp"
#include "Readers/SQLiteSnapshot.hpp"

#include <sqlite3.h>

namespace qg::SafariReader {

std::vector<HistoryRecord> history(const std::filesystem::path& historyDB, Timestamp since) {
    return HistoryRows::collect([&](const HistoryRows& rows) { history(historyDB, since, rows); });
}

void history(const std::filesystem::path& historyDB, Timestamp since, const HistoryRows& rows) {
    if (!ReaderRows::exists(historyDB)) return;
    SQLiteSnapshot::readEach(
        historyDB, {"history_items", "history_visits"},
        "SELECT i.url, MAX(v.visit_time), i.visit_count\n"
        "FROM history_items i JOIN history_visits v ON v.history_item = i.id\n"
        "GROUP BY i.id HAVING MAX(v.visit_time) > ?1",
        [since](sqlite3_stmt* statement) { sqlite3_bind_double(statement, 1, Time::toReferenceSeconds(since)); },
        [&](sqlite3_stmt* row) {
            rows.row({SQLiteSnapshot::textView(row, 0), Time::fromReferenceSeconds(SQLiteSnapshot::real(row, 1)),
                      SQLiteSnapshot::integer(row, 2)});
        },
        rows.restart);
}

}  // namespace qg::SafariReader
