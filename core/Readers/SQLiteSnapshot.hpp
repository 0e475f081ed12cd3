#pragma once

#include "Readers/SQLiteError.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qg {

// One read-only look at a database another program owns. A database with side files
// ("-journal", "-wal", "-shm": the owner may be writing it) is copied with them into a
// private folder (0700, files 0600) and the copy is opened; otherwise the file is opened
// in place, read-only and immutable. The copy folder is removed when the snapshot ends.
class SQLiteSnapshot {
  public:
    // Throws SQLiteError: "missing <path>", "<path>: <SQLite's message>", or a copy failure.
    explicit SQLiteSnapshot(const std::filesystem::path& database, bool forceCopy = false);
    ~SQLiteSnapshot();
    SQLiteSnapshot(const SQLiteSnapshot&) = delete;
    SQLiteSnapshot& operator=(const SQLiteSnapshot&) = delete;

    sqlite3* db() const { return db_; }
    // The private folder of the copy; nothing when the file was opened in place.
    const std::optional<std::filesystem::path>& copyFolder() const { return copyDir_; }

    // Runs `sql` once: `bind` sets its parameters, `row` takes each result row. Throws
    // SQLiteError with SQLite's message when the statement cannot be prepared or stepped.
    void each(const char* sql, const std::function<void(sqlite3_stmt*)>& bind,
              const std::function<void(sqlite3_stmt*)>& row) const;

    // Reads every row of `sql` from a snapshot of `database`, converted by `convert`
    // (nothing skips the row). A read the owner disturbed (corrupt, busy) is tried once
    // more on a fresh copy.
    template <class Record, class Convert>
    static std::vector<Record> read(const std::filesystem::path& database, const char* sql,
                                    const std::function<void(sqlite3_stmt*)>& bind, Convert convert) {
        std::vector<Record> records;
        readWithRetry(
            database, sql, bind,
            [&](sqlite3_stmt* statement) {
                if (auto record = convert(statement)) records.push_back(std::move(*record));
            },
            [&] { records.clear(); });
        return records;
    }

    // The URI that opens `database` read-only without locks; the path percent-encoded, so
    // "?", "#" and "%" in it are part of the name.
    static std::string immutableURI(const std::filesystem::path& database);
    // The folder copies are made in: $XDG_RUNTIME_DIR when it names a folder, else the
    // system's temporary folder.
    static std::filesystem::path copyBase();
    // Removes the copy folders that processes of ours which are no longer running left
    // in `base` (a crash between copy and clean-up).
    static void removeStaleCopies(const std::filesystem::path& base);

    // Column helpers: text (empty for null) and 64-bit integers.
    static std::string text(sqlite3_stmt* statement, int column);
    static long long integer(sqlite3_stmt* statement, int column);
    static double real(sqlite3_stmt* statement, int column);

  private:
    static void readWithRetry(const std::filesystem::path& database, const char* sql,
                              const std::function<void(sqlite3_stmt*)>& bind,
                              const std::function<void(sqlite3_stmt*)>& row, const std::function<void()>& restart);
    void copyInto(const std::filesystem::path& database);
    void close();

    std::filesystem::path database_;
    sqlite3* db_ = nullptr;
    std::optional<std::filesystem::path> copyDir_;
};

}  // namespace qg
