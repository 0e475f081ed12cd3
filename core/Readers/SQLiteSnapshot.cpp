#include "Readers/SQLiteSnapshot.hpp"

#include "Readers/ReaderRows.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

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

constexpr std::array<const char*, 3> sideSuffixes = {"-journal", "-wal", "-shm"};
constexpr std::string_view copyPrefix = "quillgate-db-";

std::string errnoText(int error) { return std::strerror(error); }

// Copies `from` to the new file `to` (0600, never through a link). False when `from`
// does not exist; throws on any other failure.
bool copyFile(const fs::path& from, const fs::path& to, const fs::path& named) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        if (errno == ENOENT) return false;
        throw SQLiteError(named.string() + ": cannot be copied (" + errnoText(errno) + ")");
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        throw SQLiteError(named.string() + ": cannot be copied (" + errnoText(error) + ")");
    }
    std::array<char, 1 << 16> buffer{};
    int error = 0;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        for (ssize_t done = 0; done < got && error == 0;) {
            const ssize_t put = ::write(out, buffer.data() + done, size_t(got - done));
            if (put < 0) {
                if (errno != EINTR) error = errno;
                continue;
            }
            done += put;
        }
        if (error != 0) break;
    }
    ::close(in);
    if (::close(out) != 0 && error == 0) error = errno;
    if (error != 0) throw SQLiteError(named.string() + ": cannot be copied (" + errnoText(error) + ")");
    return true;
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

SQLiteSnapshot::SQLiteSnapshot(const fs::path& database, bool forceCopy) : database_(database) {
    if (!ReaderRows::exists(database)) throw SQLiteError("missing " + database.string());
    bool live = forceCopy;
    for (const char* suffix : sideSuffixes) live = live || ReaderRows::exists(database.string() + suffix);
    try {
        std::string location;
        int flags = SQLITE_OPEN_URI;
        if (live) {
            copyInto(database);
            location = uri(*copyDir_ / database.filename(), "mode=rw");
            flags |= SQLITE_OPEN_READWRITE;  // a copied journal or log is applied to the copy
        } else {
            location = immutableURI(database);
            flags |= SQLITE_OPEN_READONLY;
        }
        const int code = sqlite3_open_v2(location.c_str(), &db_, flags, nullptr);
        if (code != SQLITE_OK) {
            const std::string message = db_ ? sqlite3_errmsg(db_) : "open failed (" + std::to_string(code) + ")";
            throw SQLiteError(database.string() + ": " + message, code);
        }
    } catch (...) {
        close();
        throw;
    }
}

SQLiteSnapshot::~SQLiteSnapshot() { close(); }

void SQLiteSnapshot::copyInto(const fs::path& database) {
    removeStaleOnce();
    const fs::path base = copyBase();
    std::string pattern = (base / (std::string(copyPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw SQLiteError(database.string() + ": cannot be copied (" + errnoText(errno) + " in " + base.string() + ")");
    copyDir_ = fs::path(pattern);
    const fs::path copy = *copyDir_ / database.filename();
    if (!copyFile(database, copy, database)) throw SQLiteError("missing " + database.string());
    for (const char* suffix : sideSuffixes)
        copyFile(database.string() + suffix, copy.string() + suffix, database);  // a side file may be gone by now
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

void SQLiteSnapshot::each(const char* sql, const std::function<void(sqlite3_stmt*)>& bind,
                          const std::function<void(sqlite3_stmt*)>& row) const {
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
    if (code != SQLITE_OK || !statement) {
        sqlite3_finalize(statement);
        throw SQLiteError(database_.string() + ": " + sqlite3_errmsg(db_), code);
    }
    struct Finalize {
        sqlite3_stmt* s;
        ~Finalize() { sqlite3_finalize(s); }
    } finalize{statement};
    if (bind) bind(statement);
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) row(statement);
    if (code != SQLITE_DONE) throw SQLiteError(database_.string() + ": " + sqlite3_errmsg(db_), code);
}

void SQLiteSnapshot::readWithRetry(const fs::path& database, const char* sql,
                                   const std::function<void(sqlite3_stmt*)>& bind,
                                   const std::function<void(sqlite3_stmt*)>& row,
                                   const std::function<void()>& restart) {
    try {
        SQLiteSnapshot(database).each(sql, bind, row);
    } catch (const SQLiteError& error) {
        if (!error.worthACopy()) throw;
        restart();
        SQLiteSnapshot(database, true).each(sql, bind, row);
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
    const unsigned char* value = sqlite3_column_text(statement, column);
    if (!value) return {};
    return std::string(reinterpret_cast<const char*>(value), size_t(sqlite3_column_bytes(statement, column)));
}

long long SQLiteSnapshot::integer(sqlite3_stmt* statement, int column) {
    return sqlite3_column_int64(statement, column);
}

double SQLiteSnapshot::real(sqlite3_stmt* statement, int column) { return sqlite3_column_double(statement, column); }

}  // namespace qg
