#include "Readers/SQLiteSnapshot.hpp"

#include "Readers/ReaderRows.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/RegularFile.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace qg {

namespace fs = std::filesystem;

bool SQLiteError::worthACopy() const {
    const int primary = code_ & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_BUSY || primary == SQLITE_NOTADB;
}

namespace {

constexpr std::string_view copyPrefix = "quillgate-db-";

std::string errnoText(int error) { return std::strerror(error); }

// A size as the user reads it, rounded up: "900 bytes", "14 KB", "548 MB".
std::string sizeText(uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    if (bytes < (uint64_t(1) << 20)) return std::to_string((bytes + 1023) >> 10) + " KB";
    return std::to_string((bytes + (uint64_t(1) << 20) - 1) >> 20) + " MB";
}

std::string secondsText(std::chrono::milliseconds limit) { return std::to_string((limit.count() + 999) / 1000) + " s"; }

// The source of a copy, open: a regular file (RegularFile), or nothing when it is gone.
std::optional<RegularFile> openSource(const fs::path& file) {
    try {
        return RegularFile::open(file);
    } catch (const FileError& error) {
        throw SQLiteError(error.what());
    }
}

// Copies the open `from` to the new file `to` (0600, never through a link), at most
// `maxBytes` of it (it may grow while it is copied), by `deadline`. Throws on failure.
void copyFile(const RegularFile& from, const fs::path& to, const fs::path& named, uint64_t maxBytes,
              std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds limit) {
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) throw SQLiteError(named.string() + ": cannot be copied (" + errnoText(errno) + ")");
    std::string problem;
    uint64_t copied = 0;
    bool done = false;
    // The kernel copies without passing the bytes through here, a megabyte at a time so
    // that the limits are checked as often (one byte past the size shows growth). Where it
    // copies nothing (another file system, an older kernel) the buffer below does it all.
    while (problem.empty()) {
        const uint64_t room = maxBytes - std::min(copied, maxBytes) + 1;
        const ssize_t got =
            ::copy_file_range(from.fd(), nullptr, out, nullptr, size_t(std::min<uint64_t>(room, 1 << 20)), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0 && copied > 0) problem = "cannot be copied (" + errnoText(errno) + ")";
            done = got == 0 && copied > 0;
            break;
        }
        copied += uint64_t(got);
        if (copied > maxBytes)
            problem = "grew past " + sizeText(maxBytes) + " while it was copied";
        else if (std::chrono::steady_clock::now() > deadline)
            problem = "not copied within " + secondsText(limit);
    }
    std::array<char, 1 << 16> buffer{};
    while (!done && problem.empty()) {
        const ssize_t got = ::read(from.fd(), buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            problem = "cannot be copied (" + errnoText(errno) + ")";
            break;
        }
        copied += uint64_t(got);
        if (copied > maxBytes) {
            problem = "grew past " + sizeText(maxBytes) + " while it was copied";
            break;
        }
        if (!AtomicFile::writeAll(out, std::string_view(buffer.data(), size_t(got)))) {
            problem = "cannot be copied (" + errnoText(errno) + ")";
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            problem = "not copied within " + secondsText(limit);
            break;
        }
    }
    if (::close(out) != 0 && problem.empty()) problem = "cannot be copied (" + errnoText(errno) + ")";
    if (!problem.empty()) throw SQLiteError(named.string() + ": " + problem);
}

// SQLite's memory for every connection of the process, set once.
void capMemory() {
    static std::once_flag once;
    std::call_once(once, [] {
        const sqlite3_int64 current = sqlite3_hard_heap_limit64(-1);
        if (current == 0 || current > SQLiteSnapshot::memoryCap) sqlite3_hard_heap_limit64(SQLiteSnapshot::memoryCap);
    });
}

bool unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

std::string uri(const fs::path& database, std::string_view query) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : fs::absolute(database).string()) {
        if (unreserved(c)) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out += '?';
    out += query;
    return out;
}

void removeStaleOnce() {
    static std::once_flag once;
    std::call_once(once, [] { SQLiteSnapshot::removeStaleCopies(SQLiteSnapshot::copyBase()); });
}

}  // namespace

SQLiteSnapshot::SQLiteSnapshot(const fs::path& database, bool forceCopy, const SQLiteLimits& limits)
    : database_(database), limits_(limits), deadline_(std::chrono::steady_clock::now() + limits.time) {
    if (!ReaderRows::exists(database)) throw SQLiteError("missing " + database.string());
    bool live = forceCopy;
    for (const char* suffix : sideSuffixes) live = live || ReaderRows::exists(database.string() + suffix);
    capMemory();
    try {
        std::string location;
        int flags = SQLITE_OPEN_URI;
        if (live) {
            const bool sideData = copyInto(database);
            if (sideData) {
                location = uri(*copyDir_ / database.filename(), "mode=rw");
                flags |= SQLITE_OPEN_READWRITE;  // a copied journal or log is applied to the copy
            } else {
                // Empty side files hold nothing to apply: the copy is read as it is, unlocked.
                location = immutableURI(*copyDir_ / database.filename());
                flags |= SQLITE_OPEN_READONLY;
            }
        } else {
            // SQLite's own open would wait for a writer of a named pipe.
            if (!openSource(database)) throw SQLiteError("missing " + database.string());
            location = immutableURI(database);
            flags |= SQLITE_OPEN_READONLY;
        }
        // A snapshot is used by one thread at a time: its calls need no locks of their own.
        flags |= SQLITE_OPEN_NOMUTEX;
        const int code = sqlite3_open_v2(location.c_str(), &db_, flags, nullptr);
        if (code != SQLITE_OK) {
            const std::string message = db_ ? sqlite3_errmsg(db_) : "open failed (" + std::to_string(code) + ")";
            throw SQLiteError(database.string() + ": " + message, code);
        }
        // The file's schema is the author's code: it may call no function that is not
        // free of side effects, and nothing may write the schema itself.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_exec(db_, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
        // A read passes over its tables once: a small page cache holds the pages it comes
        // back to, and a larger one would only be memory to take and fill for each read.
        sqlite3_exec(db_, "PRAGMA cache_size = -512", nullptr, nullptr, nullptr);
        sqlite3_progress_handler(
            db_, 1000, [](void* self) { return static_cast<const SQLiteSnapshot*>(self)->pastDeadline() ? 1 : 0; },
            this);
    } catch (...) {
        close();
        throw;
    }
}

SQLiteSnapshot::~SQLiteSnapshot() { close(); }

bool SQLiteSnapshot::copyInto(const fs::path& database) {
    removeStaleOnce();
    // Every source first: what the copy takes is known before anything is written.
    std::vector<std::pair<std::string, RegularFile>> sources;
    uint64_t total = 0;
    auto main = openSource(database);
    if (!main) throw SQLiteError("missing " + database.string());
    total += uint64_t(std::max<off_t>(main->info().st_size, 0));
    sources.emplace_back("", std::move(*main));
    for (const char* suffix : sideSuffixes)
        if (auto side = openSource(database.string() + suffix)) {  // a side file may be gone by now
            total += uint64_t(std::max<off_t>(side->info().st_size, 0));
            sources.emplace_back(suffix, std::move(*side));
        }
    if (total > limits_.copyBytes)
        throw SQLiteError(database.string() + ": too large to copy (" + sizeText(total) + " with its side files; " +
                          "at most " + sizeText(limits_.copyBytes) + " are copied)");
    const fs::path base = copyBase();
    struct statvfs space {};
    if (::statvfs(base.c_str(), &space) == 0) {
        const uint64_t free = uint64_t(space.f_bavail) * uint64_t(space.f_frsize);
        if (free < total || free - total < limits_.spareBytes)
            throw SQLiteError(database.string() + ": too large to copy (" + sizeText(total) + " with its side " +
                              "files; " + sizeText(free) + " free in " + base.string() + ")");
    }
    std::string pattern = (base / (std::string(copyPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw SQLiteError(database.string() + ": cannot be copied (" + errnoText(errno) + " in " + base.string() + ")");
    copyDir_ = fs::path(pattern);
    const fs::path copy = *copyDir_ / database.filename();
    // What a source may grow by while it is copied, all of them together.
    uint64_t room = limits_.copyBytes - total;
    bool sideData = false;
    for (const auto& [suffix, source] : sources) {
        const uint64_t size = uint64_t(std::max<off_t>(source.info().st_size, 0));
        copyFile(source, copy.string() + suffix, database, size + room, deadline_, limits_.time);
        struct stat after {};
        const bool measured = ::stat((copy.string() + suffix).c_str(), &after) == 0;
        if (measured && uint64_t(after.st_size) > size) room -= std::min(room, uint64_t(after.st_size) - size);
        if (!suffix.empty() && (!measured || after.st_size != 0)) sideData = true;
    }
    return sideData;
}

void SQLiteSnapshot::close() {
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    if (copyDir_) {
        std::error_code ignored;
        fs::remove_all(*copyDir_, ignored);
    }
    copyDir_.reset();
}

SQLiteError SQLiteSnapshot::failure(int code) const {
    switch (code & 0xff) {
    case SQLITE_INTERRUPT:
        return SQLiteError(database_.string() + ": not read within " + secondsText(limits_.time), code);
    case SQLITE_NOMEM:
        return SQLiteError(
            database_.string() + ": needs more memory than a read may use (" + sizeText(uint64_t(memoryCap)) + ")",
            code);
    default: return SQLiteError(database_.string() + ": " + sqlite3_errmsg(db_), code);
    }
}

void SQLiteSnapshot::each(const char* sql, const std::function<void(sqlite3_stmt*)>& bind,
                          const std::function<void(sqlite3_stmt*)>& row) const {
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
    if (code != SQLITE_OK || !statement) {
        sqlite3_finalize(statement);
        throw failure(code);
    }
    struct Finalize {
        sqlite3_stmt* s;
        ~Finalize() { sqlite3_finalize(s); }
    } finalize{statement};
    if (bind) bind(statement);
    uint64_t handed = 0;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        // Text and blobs count by their length; a number counts 8 bytes, and is not turned
        // into text to be measured (the column would then be read back from that text).
        for (int column = 0, columns = sqlite3_data_count(statement); column < columns; ++column) {
            const int type = sqlite3_column_type(statement, column);
            handed +=
                type == SQLITE_TEXT || type == SQLITE_BLOB ? uint64_t(sqlite3_column_bytes(statement, column)) : 8;
        }
        if (handed > limits_.rowBytes)
            throw SQLiteError(database_.string() + ": holds more than " + sizeText(limits_.rowBytes) +
                              " of rows to read");
        row(statement);
    }
    if (code != SQLITE_DONE) throw failure(code);
}

void SQLiteSnapshot::requireTables(const std::vector<std::string>& names) const {
    for (const std::string& name : names)
        each(
            "SELECT type, sql FROM sqlite_schema WHERE name = ?1 COLLATE NOCASE AND type IN ('table', 'view')",
            [&](sqlite3_stmt* statement) { sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_TRANSIENT); },
            [&](sqlite3_stmt* statement) {
                const std::string type = text(statement, 0);
                std::string definition = text(statement, 1);
                for (char& c : definition)
                    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
                if (type == "view")
                    throw SQLiteError(database_.string() + ": " + name + " is a view, not a table; it is not read");
                if (definition.starts_with("CREATE VIRTUAL"))
                    throw SQLiteError(database_.string() + ": " + name +
                                      " is a virtual table, not a table; it is not read");
            });
}

void SQLiteSnapshot::readEach(const fs::path& database, const std::vector<std::string>& tables, const char* sql,
                              const std::function<void(sqlite3_stmt*)>& bind,
                              const std::function<void(sqlite3_stmt*)>& row, const std::function<void()>& restart) {
    auto readFrom = [&](const SQLiteSnapshot& snapshot) {
        snapshot.requireTables(tables);
        snapshot.each(sql, bind, row);
    };
    try {
        readFrom(SQLiteSnapshot(database));
    } catch (const SQLiteError& error) {
        if (!error.worthACopy()) throw;
        restart();
        readFrom(SQLiteSnapshot(database, true));
    }
}

std::string SQLiteSnapshot::immutableURI(const fs::path& database) { return uri(database, "mode=ro&immutable=1"); }

fs::path SQLiteSnapshot::copyBase() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        struct stat info {};
        if (::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode)) return runtime;
    }
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : temp;
}

void SQLiteSnapshot::removeStaleCopies(const fs::path& base) {
    DIR* folder = ::opendir(base.c_str());
    if (!folder) return;
    while (const dirent* entry = ::readdir(folder)) {
        std::string_view name = entry->d_name;
        if (!name.starts_with(copyPrefix)) continue;
        std::string_view rest = name.substr(copyPrefix.size());
        long pid = 0;
        auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        if (error != std::errc() || end == rest.data() || *end != '-' || pid <= 0) continue;
        if (pid == ::getpid() || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;  // still running
        const fs::path stale = base / std::string(name);
        struct stat info {};
        if (::lstat(stale.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
        std::error_code ignored;
        fs::remove_all(stale, ignored);
    }
    ::closedir(folder);
}

std::string SQLiteSnapshot::text(sqlite3_stmt* statement, int column) {
    return std::string(textView(statement, column));
}

std::string_view SQLiteSnapshot::textView(sqlite3_stmt* statement, int column) {
    const unsigned char* value = sqlite3_column_text(statement, column);
    if (!value) return {};
    return std::string_view(reinterpret_cast<const char*>(value), size_t(sqlite3_column_bytes(statement, column)));
}

long long SQLiteSnapshot::integer(sqlite3_stmt* statement, int column) {
    return sqlite3_column_int64(statement, column);
}

double SQLiteSnapshot::real(sqlite3_stmt* statement, int column) { return sqlite3_column_double(statement, column); }

}  // namespace qg
