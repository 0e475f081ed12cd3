#pragma once

#include "Readers/SQLiteError.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qg {

// How much one read of another program's database may take; a read past a limit ends
// with an SQLiteError that says which.
struct SQLiteLimits {
    // From the snapshot's start: the copy, the open and every statement.
    std::chrono::milliseconds time{15000};
    // The row data a read hands over (the sum of the columns' sizes).
    uint64_t rowBytes = uint64_t(256) << 20;
    // The database with its side files, when it has to be copied.
    uint64_t copyBytes = uint64_t(2) << 30;
    // What a copy leaves free in the folder it is made in.
    uint64_t spareBytes = uint64_t(16) << 20;
};

// One read-only look at a database another program owns. A database with side files
// ("-journal", "-wal", "-shm": the owner may be writing it) is copied with them into a
// private folder (0700, files 0600) and the copy is opened (read-only and immutable when
// the side files copied are empty); otherwise the file is opened in place, read-only and
// immutable. The copy folder is removed when the snapshot ends.
// Only regular files are opened or copied (a named pipe would block the open), a copy
// is made only when it fits in the copy folder's free space, and statements end at the
// time limit. The memory SQLite itself may use is capped for the whole process
// (`memoryCap`), and its temporary tables are kept in that memory.
class SQLiteSnapshot {
  public:
    // SQLite's own memory, for all snapshots together.
    static constexpr int64_t memoryCap = int64_t(256) << 20;
    // The side files a database may have beside it, by the ends of their names.
    static constexpr std::array<const char*, 3> sideSuffixes = {"-journal", "-wal", "-shm"};

    // Throws SQLiteError: "missing <path>", "<path>: <SQLite's message>", a file that is
    // no regular file, or a copy failure.
    explicit SQLiteSnapshot(const std::filesystem::path& database, bool forceCopy = false,
                            const SQLiteLimits& limits = {});
    ~SQLiteSnapshot();
    SQLiteSnapshot(const SQLiteSnapshot&) = delete;
    SQLiteSnapshot& operator=(const SQLiteSnapshot&) = delete;

    sqlite3* db() const { return db_; }
    // The private folder of the copy; nothing when the file was opened in place.
    const std::optional<std::filesystem::path>& copyFolder() const { return copyDir_; }

    // Runs `sql` once: `bind` sets its parameters, `row` takes each result row. Throws
    // SQLiteError with SQLite's message when the statement cannot be prepared or stepped,
    // and when it runs past the time limit or hands over more than the row limit.
    void each(const char* sql, const std::function<void(sqlite3_stmt*)>& bind,
              const std::function<void(sqlite3_stmt*)>& row) const;

    // Throws SQLiteError unless each of `names` is an ordinary table of the database, or
    // is not there at all (the query then fails on its own): a view or a virtual table
    // runs code of the file's author when it is read.
    void requireTables(const std::vector<std::string>& names) const;

    // Reads every row of `sql`, which reads only the tables `tables`, from a snapshot of
    // `database`, converted by `convert` (nothing skips the row). A read the owner
    // disturbed (corrupt, busy) is tried once more on a fresh copy.
    template <class Record, class Convert>
    static std::vector<Record> read(const std::filesystem::path& database, const std::vector<std::string>& tables,
                                    const char* sql, const std::function<void(sqlite3_stmt*)>& bind, Convert convert) {
        std::vector<Record> records;
        readEach(
            database, tables, sql, bind,
            [&](sqlite3_stmt* statement) {
                if (auto record = convert(statement)) records.push_back(std::move(*record));
            },
            [&] { records.clear(); });
        return records;
    }
    // `read` without the records: `row` takes each result row as it comes, and `restart`
    // is called before the rows are read again from a fresh copy.
    static void readEach(const std::filesystem::path& database, const std::vector<std::string>& tables, const char* sql,
                         const std::function<void(sqlite3_stmt*)>& bind, const std::function<void(sqlite3_stmt*)>& row,
                         const std::function<void()>& restart);

    // The URI that opens `database` read-only without locks; the path percent-encoded, so
    // "?", "#" and "%" in it are part of the name.
    static std::string immutableURI(const std::filesystem::path& database);
    // The folder copies are made in: $XDG_RUNTIME_DIR when it names a folder, else the
    // system's temporary folder.
    static std::filesystem::path copyBase();
    // Removes the copy folders that processes of ours which are no longer running left
    // in `base` (a crash between copy and clean-up).
    static void removeStaleCopies(const std::filesystem::path& base);

    // Column helpers: text (empty for null), the same valid only until the next step,
    // and 64-bit integers.
    static std::string text(sqlite3_stmt* statement, int column);
    static std::string_view textView(sqlite3_stmt* statement, int column);
    static long long integer(sqlite3_stmt* statement, int column);
    static double real(sqlite3_stmt* statement, int column);

  private:
    // Copies the database with its side files into a new private folder; whether any side
    // file copied holds anything.
    bool copyInto(const std::filesystem::path& database);
    void close();
    // The error for a failed statement or open: SQLite's message, or the limit it ran into.
    SQLiteError failure(int code) const;
    bool pastDeadline() const { return std::chrono::steady_clock::now() > deadline_; }

    std::filesystem::path database_;
    SQLiteLimits limits_;
    std::chrono::steady_clock::time_point deadline_;
    sqlite3* db_ = nullptr;
    std::optional<std::filesystem::path> copyDir_;
};

}  // namespace qg
