/*
 * Turns SQL text into SQLite files that tests can read back. A test passes one of the schema
 * constants, with INSERT rows after it, to sqlite(), which runs the text in a child process and
 * waits, so the file is complete on return. The cookie row builder and the two time functions
 * supply values for such rows. The schemas create their tables unconditionally, so each goes to a
 * database once; later calls on that file pass rows only.
 */
#pragma once

// Browser databases for tests, made by the sqlite3 program on the browsers' own table
// layouts, and a real Chromium profile made by the browser itself.

#include "support/Files.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace qgtest {

// The tables the readers query, as the browsers create them (other tables left out).
inline constexpr const char* chromiumCookiesSchema =
    "CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);"
    "CREATE TABLE cookies(creation_utc INTEGER NOT NULL,host_key TEXT NOT NULL,top_frame_site_key TEXT NOT NULL,"
    "name TEXT NOT NULL,value TEXT NOT NULL,encrypted_value BLOB NOT NULL,path TEXT NOT NULL,"
    "expires_utc INTEGER NOT NULL,is_secure INTEGER NOT NULL,is_httponly INTEGER NOT NULL,"
    "last_access_utc INTEGER NOT NULL,has_expires INTEGER NOT NULL,is_persistent INTEGER NOT NULL,"
    "priority INTEGER NOT NULL,samesite INTEGER NOT NULL,source_scheme INTEGER NOT NULL,source_port INTEGER NOT NULL,"
    "last_update_utc INTEGER NOT NULL,source_type INTEGER NOT NULL,has_cross_site_ancestor INTEGER NOT NULL);";
inline constexpr const char* chromiumHistorySchema =
    "CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT,url LONGVARCHAR,title LONGVARCHAR,"
    "visit_count INTEGER DEFAULT 0 NOT NULL,typed_count INTEGER DEFAULT 0 NOT NULL,"
    "last_visit_time INTEGER NOT NULL,hidden INTEGER DEFAULT 0 NOT NULL);"
    "CREATE INDEX urls_url_index ON urls (url);";
// The unique constraint covers originAttributes, which defaults to '': two rows that omit it and
// share name, host and path collide, and the run fails.
inline constexpr const char* firefoxCookiesSchema =
    "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT NOT NULL DEFAULT '', name TEXT, "
    "value TEXT, host TEXT, path TEXT, expiry INTEGER, lastAccessed INTEGER, creationTime INTEGER, isSecure INTEGER, "
    "isHttpOnly INTEGER, inBrowserElement INTEGER DEFAULT 0, sameSite INTEGER DEFAULT 0, schemeMap INTEGER DEFAULT 0, "
    "isPartitionedAttributeSet INTEGER DEFAULT 0, updateTime INTEGER, "
    "CONSTRAINT moz_uniqueid UNIQUE (name, host, path, originAttributes));";
inline constexpr const char* firefoxPlacesSchema =
    "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, rev_host LONGVARCHAR, "
    "visit_count INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0 NOT NULL, typed INTEGER DEFAULT 0 NOT NULL, "
    "frecency INTEGER DEFAULT -1 NOT NULL, last_visit_date INTEGER , guid TEXT, "
    "foreign_count INTEGER DEFAULT 0 NOT NULL, url_hash INTEGER DEFAULT 0 NOT NULL);"
    "CREATE INDEX moz_places_lastvisitdateindex ON moz_places (last_visit_date);";
// Time and title belong to a visit, not to the URL, so a visited page takes a history_items row
// and a history_visits row whose history_item is that row's id.
inline constexpr const char* safariHistorySchema =
    "CREATE TABLE history_items (id INTEGER PRIMARY KEY AUTOINCREMENT,url TEXT NOT NULL UNIQUE,"
    "domain_expansion TEXT NULL,visit_count INTEGER NOT NULL,daily_visit_counts BLOB NOT NULL DEFAULT x'');"
    "CREATE TABLE history_visits (id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "history_item INTEGER NOT NULL REFERENCES history_items(id) ON DELETE CASCADE,visit_time REAL NOT NULL,"
    "title TEXT NULL,load_successful BOOLEAN NOT NULL DEFAULT 1);";

// Runs `sql` with the sqlite3 program on `database` (created with its folders when new).
inline void sqlite(const std::filesystem::path& database, const std::string& sql) {
    std::filesystem::create_directories(database.parent_path());
    const std::string script = database.string() + ".sql";
    writeFile(script, sql);
    // The child ends through _exit, so it neither flushes the test's copied stdio buffers nor runs
    // its exit handlers. It returns 126 if the script can't become stdin and 127 if sqlite3 can't
    // be started; -bail makes the first SQL error end the run with a failure status.
    const pid_t child = ::fork();
    if (child == 0) {
        if (!::freopen(script.c_str(), "r", stdin)) ::_exit(126);
        ::execlp("sqlite3", "sqlite3", "-bail", database.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Comes before the assertion, which returns from the function on failure and would leave the
    // script behind.
    std::filesystem::remove(script);
    // A fatal assertion leaves only this function; the calling test runs on unless it checks for
    // the failure itself.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "sqlite3 failed on " << database << ":\n" << sql;
}

// A Chromium cookie row; times in Chromium's microseconds since 1601.
inline std::string chromiumCookie(const std::string& host, const std::string& name, long long expires,
                                  long long lastAccess, bool persistent) {
    // The values have no column list, so they must follow the order of the cookies table, all 20
    // of them. Host and name go into the SQL as they stand, so a single quote in them must come
    // already doubled. An expiry of 0 gives has_expires 0, while is_persistent follows its own
    // argument.
    return "INSERT INTO cookies VALUES(0,'" + host + "','','" + name + "','secret',x'','/'," + std::to_string(expires) +
           ",0,0," + std::to_string(lastAccess) + "," + (expires > 0 ? "1" : "0") + "," + (persistent ? "1" : "0") +
           ",1,0,2,443,0,0,0);";
}

// Microseconds since 1601 of a time.
inline long long chromiumTime(std::chrono::system_clock::time_point t) {
    // 11644473600 seconds lie between the starts of 1601 and 1970, so one second into 1970 gives
    // 11644473601000000.
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count() +
           11644473600LL * 1000000LL;
}
// Counts from 1970 with no shift, as Firefox's last_visit_date does: one second into 1970 is
// 1000000.
inline long long unixMicros(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

}  // namespace qgtest
