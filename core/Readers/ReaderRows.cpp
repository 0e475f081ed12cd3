/*
 * Provides the file check, host normalising and streamed history query that both browser readers
 * use.
 */
#include "Readers/ReaderRows.hpp"

#include "Readers/SQLiteSnapshot.hpp"

#include <sqlite3.h>

#include <sys/stat.h>

namespace qg::ReaderRows {

bool exists(const std::filesystem::path& database) {
    struct stat info {};
    return ::stat(database.c_str(), &info) == 0;
}

std::string cookieHost(std::string_view stored) {
    if (stored.starts_with('.')) stored.remove_prefix(1);
    std::string host(stored);
    // Only ASCII letters change, whatever the locale; other bytes stay as stored.
    for (char& c : host)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return host;
}

void history(const std::filesystem::path& database, const char* table, const char* sql, int64_t start,
             std::optional<Timestamp> (*convert)(int64_t), const HistoryRows& rows) {
    if (!ReaderRows::exists(database)) return;
    // `restart` is passed on so that the receiver can drop rows already handed over before a
    // second read from a copy.
    SQLiteSnapshot::readEach(
        database, {table}, sql, [start](sqlite3_stmt* statement) { sqlite3_bind_int64(statement, 1, start); },
        [&](sqlite3_stmt* row) {
            // The address is a view into SQLite's current row, so a receiver that keeps it must
            // copy it.
            if (auto visit = convert(SQLiteSnapshot::integer(row, 1)))
                rows.row({SQLiteSnapshot::textView(row, 0), *visit, SQLiteSnapshot::integer(row, 2)});
        },
        rows.restart);
}

}  // namespace qg::ReaderRows
