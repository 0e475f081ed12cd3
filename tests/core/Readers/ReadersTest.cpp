/*
 * Checks how browser cookies and history are read out of SQLite databases that a browser may still
 * have open. The tests build small Chromium and Firefox databases in temporary folders, read them
 * through the readers and compare the records. Others drive SQLiteSnapshot directly: with no side
 * file beside the database it makes no copy, otherwise it reads from a temporary copy folder that
 * goes away with the object. Failures arrive as SQLiteError, so those tests match its message,
 * which starts with the path of the file concerned. Leftover copies are found by the process
 * number in their folder names.
 */
#include "Readers/BrowserTime.hpp"
#include "Readers/ChromiumReader.hpp"
#include "Readers/FirefoxReader.hpp"
#include "Readers/SQLiteSnapshot.hpp"
#include "support/BrowserDatabases.hpp"
#include "support/CatalogTestSupport.hpp"
#include "support/Files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <functional>

using namespace qg;
using namespace qgtest;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

namespace {

// Expected times are written as whole seconds since 1970, whatever unit and starting point the
// database column uses.
Timestamp unix(long long seconds) { return Timestamp(std::chrono::seconds(seconds)); }

}  // namespace

TEST(BrowserTime, Conversions) {
    // Chromium counts microseconds from 1601-01-01, which is 11644473600 seconds before 1970:
    // 13390000000 - 11644473600 = 1745526400.
    EXPECT_EQ(BrowserTime::chromium(13390000000000000LL), unix(1745526400));
    // Zero stands for "no time" and must not turn into a date in 1601.
    EXPECT_EQ(BrowserTime::chromium(0), std::nullopt);
    EXPECT_EQ(BrowserTime::toChromium(unix(1745526400)), 13390000000000000LL);
    // Seconds, or milliseconds above 100,000,000,000 (which is itself seconds).
    EXPECT_EQ(BrowserTime::firefoxExpiry(1700000000), unix(1700000000));
    // 1700000000000 is above the threshold, so it is divided by 1000 and gives the same moment as
    // the line before.
    EXPECT_EQ(BrowserTime::firefoxExpiry(1700000000000LL), unix(1700000000));
    // (as milliseconds it would be 1973; as seconds it lies beyond what a time point holds)
    EXPECT_GT(BrowserTime::firefoxExpiry(100000000000LL), unix(4000000000LL));
    EXPECT_EQ(BrowserTime::firefoxExpiry(0), std::nullopt);
    // Other Firefox times are microseconds since 1970, so one million of them make a second.
    EXPECT_EQ(BrowserTime::firefox(1700000000000000LL), unix(1700000000));
    // Values beyond what a time point holds are held at its end, not wrapped around.
    EXPECT_GT(*BrowserTime::chromium(std::numeric_limits<int64_t>::max()), unix(4000000000LL));
    // The largest value counts as milliseconds, and even after the division by 1000 it is too
    // large for a time point.
    EXPECT_GT(*BrowserTime::firefoxExpiry(std::numeric_limits<int64_t>::max()), unix(4000000000LL));
}

// The container is looked up only behind a leading "^", among parts split at "&". Number 0 and an
// empty number both mean no container, and empty parts are skipped, so "^&&userContextId=7&" still
// gives "7".
TEST(FirefoxReader, ContainerFromOriginAttributes) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"", std::nullopt},
        {"^userContextId=0", std::nullopt},
        {"^userContextId=5", "5"},
        {"^privateBrowsingId=1&userContextId=2", "2"},
        {"userContextId=2", std::nullopt},
        {"^userContextId=", std::nullopt},
        {"^&&userContextId=7&", "7"},
        {"^firstPartyDomain=a.test", std::nullopt},
    };
    // The input is printed on failure, since the loop gives all cases the same source line.
    for (const auto& [text, container] : cases) EXPECT_EQ(FirefoxReader::containerID(text), container) << text;
}

TEST(ChromiumReader, CookiesAndHistoryOfAProfile) {
    TempDir dir;
    const fs::path profile = dir / "Default";
    // Hosts are stored with a leading dot for domain cookies. One dot is taken off and the rest is
    // put in lower case, so "..odd.test" keeps its second dot. The zero times of that row come
    // back as no time.
    sqlite(profile / "Cookies",
           std::string(chromiumCookiesSchema) +
               chromiumCookie(".News.Site.TEST", "SID", 13390000000000000LL, 13380000000000000LL, true) +
               chromiumCookie("..odd.test", "theme", 0, 0, false));
    const auto cookies = ChromiumReader::cookies(profile);
    EXPECT_THAT(cookies,
                ElementsAre(CookieRecord{"news.site.test", "SID", unix(1745526400), unix(1735526400), true, {}},
                            CookieRecord{".odd.test", "theme", std::nullopt, std::nullopt, false, {}}));

    // The first row was last visited at 1735526400, before the limit of 1740000000 passed below,
    // and drops out. The last row has a NULL address, which reads as an empty string, and lies one
    // microsecond after the second, which shows that times are not rounded to seconds.
    sqlite(profile / "History",
           std::string(chromiumHistorySchema) +
               "INSERT INTO urls(url,title,visit_count,last_visit_time) "
               "VALUES('https://old.test/','',4,13380000000000000);"
               "INSERT INTO urls(url,title,visit_count,last_visit_time) "
               "VALUES('https://new.test/a','',2,13390000000000000);"
               "INSERT INTO urls(url,title,visit_count,last_visit_time) VALUES(NULL,'',1,13390000000000001);");
    EXPECT_THAT(ChromiumReader::history(profile, unix(1740000000)),
                ElementsAre(HistoryRecord{"https://new.test/a", unix(1745526400), 2},
                            HistoryRecord{"", unix(1745526400) + std::chrono::microseconds(1), 1}));
}

// Both places for the cookie file are filled, and each holds a different host, so the host that
// comes back tells which file was read.
TEST(ChromiumReader, ReadsTheCookieDatabaseModifiedLast) {
    TempDir dir;
    const fs::path profile = dir / "Default";
    sqlite(profile / "Cookies", std::string(chromiumCookiesSchema) + chromiumCookie("old.test", "a", 0, 0, false));
    sqlite(profile / "Network" / "Cookies",
           std::string(chromiumCookiesSchema) + chromiumCookie("moved.test", "a", 0, 0, false));
    // The modification times are set by hand because two files written one after the other may
    // carry the same time.
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(profile / "Cookies", now - std::chrono::hours(1));
    fs::last_write_time(profile / "Network" / "Cookies", now);
    // This must stop the test on an empty result, as the lines below index the first record
    // without looking.
    ASSERT_EQ(ChromiumReader::cookies(profile).size(), 1u);
    EXPECT_EQ(ChromiumReader::cookies(profile)[0].host, "moved.test");
    // Only the times change here. The answer must flip, which shows that neither place has a fixed
    // priority.
    fs::last_write_time(profile / "Cookies", now + std::chrono::hours(1));
    EXPECT_EQ(ChromiumReader::cookies(profile)[0].host, "old.test");
    // With one of the two files gone, the other is read even though its time is the older one.
    fs::remove(profile / "Cookies");
    EXPECT_EQ(ChromiumReader::cookies(profile)[0].host, "moved.test");
}

// A profile without the database is an ordinary case and gives no records, unlike a database that
// is there but can't be read, which throws.
TEST(Readers, MissingDatabasesReadAsEmpty) {
    TempDir dir;
    EXPECT_THAT(ChromiumReader::cookies(dir.path), IsEmpty());
    EXPECT_THAT(ChromiumReader::history(dir.path, unix(0)), IsEmpty());
    EXPECT_THAT(FirefoxReader::cookies(dir.path), IsEmpty());
    EXPECT_THAT(FirefoxReader::history(dir.path, unix(0)), IsEmpty());
}

TEST(Readers, ErrorsNameTheDatabaseAndSQLitesMessage) {
    TempDir dir;
    // A newer schema without the table; a file that is no database.
    sqlite(dir / "Default" / "Cookies", "CREATE TABLE other(x);");
    // The file is long enough to hold a SQLite header, but its bytes are not one.
    writeFile(dir / "Default" / "History", std::string(4096, 'x'));
    try {
        ChromiumReader::cookies(dir / "Default");
        // Reached only when the read returns normally. FAIL leaves the test function by a return,
        // so the handler below doesn't see it.
        FAIL() << "no error";
    } catch (const SQLiteError& error) {
        EXPECT_EQ(std::string(error.what()), (dir / "Default" / "Cookies").string() + ": no such table: cookies");
    }
    try {
        ChromiumReader::history(dir / "Default", unix(0));
        FAIL() << "no error";
    } catch (const SQLiteError& error) {
        // Tried once more on a copy; the message names the given file, not the copy.
        EXPECT_EQ(std::string(error.what()), (dir / "Default" / "History").string() + ": file is not a database");
    }
}

TEST(FirefoxReader, CookiesWithContainersAndHistory) {
    TempDir dir;
    // The first expiry is in milliseconds and the second in seconds, yet both must give
    // 1700000000. The third row has a NULL name, read as an empty string, and zeros for both
    // times, read as none. The container comes from originAttributes.
    sqlite(dir / "cookies.sqlite",
           std::string(firefoxCookiesSchema) +
               "INSERT INTO moz_cookies(originAttributes,name,value,host,path,expiry,lastAccessed) VALUES"
               "('','sid','v','.Site.test','/',1700000000000,1690000000000000),"
               "('^userContextId=2','sid','v','site.test','/',1700000000,0),"
               "('',NULL,'v','n.test','/',0,0);");
    EXPECT_THAT(FirefoxReader::cookies(dir.path),
                ElementsAre(CookieRecord{"site.test", "sid", unix(1700000000), unix(1690000000), true, {}},
                            CookieRecord{"site.test", "sid", unix(1700000000), std::nullopt, true, "2"},
                            CookieRecord{"n.test", "", std::nullopt, std::nullopt, true, {}}));
    // Only the first row qualifies: the second has no visit date, and the third was visited at
    // 1500000000, before the limit of 1600000000.
    sqlite(dir / "places.sqlite", std::string(firefoxPlacesSchema) +
                                      "INSERT INTO moz_places(url,visit_count,last_visit_date) VALUES"
                                      "('https://a.test/',3,1700000000000000),('https://b.test/',1,NULL),"
                                      "('https://c.test/',1,1500000000000000);");
    EXPECT_THAT(FirefoxReader::history(dir.path, unix(1600000000)),
                ElementsAre(HistoryRecord{"https://a.test/", unix(1700000000), 3}));
}

TEST(SQLiteSnapshot, PathIsPercentEncodedInTheURI) {
    // In a URI "?" starts the parameters, "#" the fragment and "%" an escape, so all three must be
    // encoded in the path; slashes stay. The immutable parameter makes SQLite skip locking and
    // change checks, which suits only a file that nobody writes to.
    EXPECT_EQ(SQLiteSnapshot::immutableURI("/a b/p?x#y%z/C"), "file:///a%20b/p%3Fx%23y%25z/C?mode=ro&immutable=1");
    // A profile folder whose name holds URI syntax opens the file of that name.
    TempDir dir;
    // Left unencoded, this name would end the path at "p" and pass mode=rwc, which asks SQLite to
    // create the file.
    const fs::path profile = dir / "p?mode=rwc#x%41";
    sqlite(profile / "History", std::string(chromiumHistorySchema) +
                                    "INSERT INTO urls(url,visit_count,last_visit_time) VALUES('https://a.test/',1,"
                                    "13390000000000000);");
    EXPECT_EQ(ChromiumReader::history(profile, unix(0)).size(), 1u);
    // A file "p" would mean that the folder name had been taken for URI parameters.
    EXPECT_FALSE(fs::exists(dir / "p"));
}

namespace {

// The copy folders of this process under the copy base.
std::vector<fs::path> ourCopies() {
    std::vector<fs::path> found;
    // The dash after the process number keeps process 12 from matching the folders of process 123.
    // Folders of other processes that share the base are left out, so tests can run side by side.
    const std::string prefix = "quillgate-db-" + std::to_string(::getpid()) + "-";
    for (const auto& entry : fs::directory_iterator(SQLiteSnapshot::copyBase()))
        if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
    return found;
}

// A database in write-ahead-log mode held open by a writer with rows only in its log.
struct LiveDatabase {
    // Owned by this object and open for its whole life. While it is open the log stays beside the
    // database.
    sqlite3* writer = nullptr;
    // The checks are EXPECT because the ASSERT macros return from the function, which a
    // constructor doesn't allow.
    explicit LiveDatabase(const fs::path& file, const std::string& schema, const std::string& rows) {
        EXPECT_EQ(sqlite3_open(file.c_str(), &writer), SQLITE_OK);
        // Automatic checkpoints are turned off, as one would move the rows from the log into the
        // main file and a reader that ignored the log would still pass.
        exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;" + schema + rows);
    }
    // Closing the last connection lets SQLite move the log into the database and delete it, so the
    // object must outlive the reads that are to see a live database.
    ~LiveDatabase() { sqlite3_close(writer); }
    void exec(const std::string& sql) {
        // SQLite allocates the message on failure and the caller frees it. It stays null on
        // success, and sqlite3_free accepts null.
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(writer, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
        sqlite3_free(message);
    }
};

}  // namespace

TEST(SQLiteSnapshot, LiveDatabaseIsReadFromAPrivateCopyRemovedAfterwards) {
    TempDir dir;
    TempDir runtime("run");
    // Copies are made under this folder, so the test gets a base of its own that starts out empty.
    ScopedEnvironment scoped({{"XDG_RUNTIME_DIR", runtime.path.string()}});
    LiveDatabase live(dir / "places.sqlite", firefoxPlacesSchema,
                      "INSERT INTO moz_places(url,visit_count,last_visit_date) VALUES('https://a.test/',1,"
                      "1700000000000000);");
    // Makes sure the setup works: without a filled log the test would not show that rows in the
    // log are read.
    ASSERT_GT(fs::file_size(dir / "places.sqlite-wal"), 0u);
    {
        // The inner block ends the snapshot's life, and its copy must go with it.
        SQLiteSnapshot snapshot(dir / "places.sqlite");
        ASSERT_TRUE(snapshot.copyFolder());
        EXPECT_EQ(snapshot.copyFolder()->parent_path(), runtime.path);
        // The copy holds private browsing data, so only the owner may enter the folder, and only
        // the owner may read or write the files in it.
        EXPECT_EQ(fs::status(*snapshot.copyFolder()).permissions() & fs::perms::all, fs::perms::owner_all);
        for (const auto& entry : fs::directory_iterator(*snapshot.copyFolder()))
            EXPECT_EQ(entry.status().permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
                << entry.path();
    }
    // The rows that are only in the log are read.
    EXPECT_THAT(FirefoxReader::history(dir.path, unix(0)),
                ElementsAre(HistoryRecord{"https://a.test/", unix(1700000000), 1}));
    EXPECT_THAT(ourCopies(), IsEmpty());
    // A query that fails leaves no copy behind either.
    LiveDatabase cookies(dir / "cookies.sqlite", "CREATE TABLE other(x);", "INSERT INTO other VALUES(1);");
    // The table moz_cookies is missing, so the query fails after the copy has been made.
    EXPECT_THROW(FirefoxReader::cookies(dir.path), SQLiteError);
    EXPECT_THAT(ourCopies(), IsEmpty());
    // The browser's own files are untouched.
    live.exec("INSERT INTO moz_places(url,visit_count,last_visit_date) VALUES('https://b.test/',1,1700000000000000);");
    // The writer can still add rows, and a second read sees the new one because each read starts
    // from a fresh copy.
    EXPECT_EQ(FirefoxReader::history(dir.path, unix(0)).size(), 2u);
}

TEST(SQLiteSnapshot, AnySideFileMeansACopy) {
    TempDir dir;
    sqlite(dir / "History", chromiumHistorySchema);
    // The temporary snapshot lives to the end of the full expression, so its folder can be looked
    // at here and is gone on the next line.
    EXPECT_FALSE(SQLiteSnapshot(dir / "History").copyFolder());
    // Chromium keeps an empty rollback journal beside its databases and writes into it.
    for (const char* side : {"History-journal", "History-wal", "History-shm"}) {
        // The side file is empty: its presence alone decides, not its size.
        writeFile(dir / side, "");
        EXPECT_TRUE(SQLiteSnapshot(dir / "History").copyFolder()) << side;
        // Taken away again so that each kind of side file is tested alone.
        fs::remove(dir / side);
    }
    EXPECT_THAT(ourCopies(), IsEmpty());
}

TEST(SQLiteSnapshot, StaleCopyFoldersOfEndedProcessesAreRemoved) {
    TempDir base;
    // A process number that is not running: far above the kernel's limit.
    const fs::path stale = base / "quillgate-db-2147483646-abcdef";
    // The process with this number is the running test, so the folder counts as in use and stays.
    const fs::path mine = base / ("quillgate-db-" + std::to_string(::getpid()) + "-abcdef");
    // The number is just as dead as the first one, but the name lacks the prefix of the copies.
    const fs::path other = base / "quillgate-other-2147483646-x";
    // Each folder gets a file, so the stale one can go only if its contents are removed too.
    for (const auto& folder : {stale, mine, other}) writeFile(folder / "Cookies", "x");
    SQLiteSnapshot::removeStaleCopies(base.path);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(mine));
    EXPECT_TRUE(fs::exists(other));
}

namespace {

// A named pipe nobody writes to: an open that waits for a writer never returns.
void makePipe(const fs::path& file) {
    fs::create_directories(file.parent_path());
    // A failed ASSERT returns from this helper only; the calling test runs on.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0) << file;
}

// What reading a database throws; empty when it reads.
template <class Read>
std::string failureOf(Read read) {
    // Other kinds of exception pass through and fail the test. A read that wrongly succeeds gives
    // an empty string, which can't contain the expected message.
    try {
        read();
    } catch (const SQLiteError& error) {
        return error.what();
    }
    return {};
}

// A view over rows that never end, under the name of a browser's table.
std::string endlessView(const std::string& name, const std::string& columns, const std::string& values) {
    // The recursion has no end condition, so a query over the view stops only when something
    // interrupts it. For example, name "endless" with "n" for both columns and values gives a view
    // that counts 1, 2, 3 and so on.
    return "CREATE VIEW " + name + "(" + columns +
           ") AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) " + "SELECT " + values + " FROM r;";
}

}  // namespace

TEST(SQLiteSnapshot, FilesThatAreNoDatabaseFileAreRefusedWithoutWaiting) {
    TempDir dir;
    const fs::path chromium = dir / "chromium";
    const fs::path firefox = dir / "firefox";
    // A pipe as the database, as its log or journal (which make it a copy), and a link to
    // a device that never ends.
    makePipe(chromium / "History");
    // The database itself is fine here. Only its log is a pipe, which is met when the files are
    // gathered for the copy.
    sqlite(chromium / "Cookies", chromiumCookiesSchema);
    makePipe(chromium / "Cookies-wal");
    fs::create_directories(firefox);
    // The link is followed, so the message names the kind of file it leads to.
    fs::create_symlink("/dev/zero", firefox / "places.sqlite");
    sqlite(firefox / "cookies.sqlite", firefoxCookiesSchema);
    makePipe(firefox / "cookies.sqlite-journal");

    // The problem starts with the path of the offending file, which may be a side file and not the
    // database that was asked for.
    struct Case {
        const char* what;
        std::function<void()> read;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"history", [&] { ChromiumReader::history(chromium, unix(0)); },
         (chromium / "History").string() + ": it is a named pipe, not a regular file"},
        {"cookies log", [&] { ChromiumReader::cookies(chromium); },
         (chromium / "Cookies-wal").string() + ": it is a named pipe, not a regular file"},
        {"places", [&] { FirefoxReader::history(firefox, unix(0)); },
         (firefox / "places.sqlite").string() + ": it is a character device, not a regular file"},
        {"cookies journal", [&] { FirefoxReader::cookies(firefox); },
         (firefox / "cookies.sqlite-journal").string() + ": it is a named pipe, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THAT(failureOf(c.read), HasSubstr(c.problem));
    }
    // A refusal over a side file must not leave a half-made copy folder.
    EXPECT_THAT(ourCopies(), IsEmpty());
}

TEST(SQLiteSnapshot, OnlyTablesAreRead) {
    TempDir dir;
    const std::string visit = "13390000000000000";
    // The view has the columns that the history query needs, so without the check on its kind the
    // read would start and not come to an end.
    sqlite(dir / "view/History",
           endlessView("urls", "url, last_visit_time, visit_count", "'https://a.test/' || n, " + visit + ", 1"));
    // SQLite ignores case in table names, so a query for urls finds URLS as well. The check has to
    // match names in the same way.
    sqlite(dir / "upper/History",
           endlessView("URLS", "url, last_visit_time, visit_count", "'https://a.test/' || n, " + visit + ", 1"));
    sqlite(dir / "view/places.sqlite", endlessView("moz_places", "url, last_visit_date, visit_count",
                                                   "'https://a.test/' || n, 1700000000000000, 1"));
    // This one holds a single ordinary row and would read without trouble; it is refused for its
    // kind alone. The setup needs SQLite with FTS5.
    sqlite(dir / "virtual/History",
           "CREATE VIRTUAL TABLE urls USING fts5(url, last_visit_time, visit_count);"
           "INSERT INTO urls VALUES('https://a.test/', " +
               visit + ", 1);");
    // Views and triggers beside the tables read are no matter.
    sqlite(dir / "beside/History", std::string(chromiumHistorySchema) +
                                       "INSERT INTO urls(url,visit_count,last_visit_time) VALUES('https://a.test/',1," +
                                       visit + ");" + endlessView("endless", "n", "n") +
                                       "CREATE TRIGGER t AFTER INSERT ON urls BEGIN SELECT 1; END;");

    EXPECT_THAT(failureOf([&] { ChromiumReader::history(dir / "view", unix(0)); }),
                HasSubstr("History: urls is a view, not a table; it is not read"));
    EXPECT_THAT(failureOf([&] { ChromiumReader::history(dir / "upper", unix(0)); }), HasSubstr("urls is a view"));
    EXPECT_THAT(failureOf([&] { FirefoxReader::history(dir / "view", unix(0)); }),
                HasSubstr("places.sqlite: moz_places is a view, not a table"));
    EXPECT_THAT(failureOf([&] { ChromiumReader::history(dir / "virtual", unix(0)); }),
                HasSubstr("urls is a virtual table, not a table"));
    // The extra view is just as endless, but it is not the one read, so the single row comes back.
    EXPECT_EQ(ChromiumReader::history(dir / "beside", unix(0)).size(), 1u);
}

TEST(SQLiteSnapshot, ReadsEndAtTheirLimits) {
    TempDir dir;
    sqlite(dir / "History", chromiumHistorySchema);
    const std::string endless = "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) ";
    // The callback drops the rows, so the limits have to work without any help from the code that
    // receives them.
    auto run = [&](const SQLiteLimits& limits, const std::string& sql) {
        return failureOf([&] { SQLiteSnapshot(dir / "History", false, limits).each(sql.c_str(), {}, [](auto*) {}); });
    };
    // count(*) gives its first row only after the recursion ends, so the time limit must break
    // into a running step and can't wait for a row. The 200 ms are reported as 1 s, not as 0 s.
    EXPECT_THAT(run({.time = std::chrono::milliseconds(200)}, endless + "SELECT count(*) FROM r"),
                HasSubstr("History: not read within 1 s"));
    // Each row has at least 16 bytes of text, so 4096 bytes are passed by row 256 at the latest,
    // and the message shows the limit as 4 KB.
    EXPECT_THAT(run({.rowBytes = 4096}, endless + "SELECT 'https://a.test/' || n FROM r"),
                HasSubstr("History: holds more than 4 KB of rows to read"));
    // SQLite's own memory, whatever the limits of the read.
    EXPECT_THAT(run({}, "SELECT length(zeroblob(400000000) || 'x')"),
                HasSubstr("History: needs more memory than a read may use"));
}

TEST(SQLiteSnapshot, ACopyMustFitWhereItIsMade) {
    TempDir dir;
    TempDir runtime("run");
    ScopedEnvironment scoped({{"XDG_RUNTIME_DIR", runtime.path.string()}});
    sqlite(dir / "History", chromiumHistorySchema);
    // The journal forces a copy and also counts towards its size.
    writeFile(dir / "History-journal", std::string(5000, '\0'));
    const auto size = fs::file_size(dir / "History") + 5000;
    // One byte less than both files together is refused, while the last line of the test allows
    // exactly that size and succeeds, so the limit is inclusive.
    EXPECT_THAT(failureOf([&] { SQLiteSnapshot(dir / "History", false, {.copyBytes = size - 1}); }),
                AllOf(HasSubstr("History: too large to copy ("), HasSubstr("with its side files; at most")));
    // 2^60 bytes must stay free after the copy, more than a disk offers. The message names the
    // folder that lacks the room.
    EXPECT_THAT(failureOf([&] { SQLiteSnapshot(dir / "History", false, {.spareBytes = uint64_t(1) << 60}); }),
                HasSubstr("free in " + runtime.path.string()));
    // Both refusals must leave nothing behind in the copy base.
    EXPECT_TRUE(fs::is_empty(runtime.path));
    EXPECT_TRUE(SQLiteSnapshot(dir / "History", false, {.copyBytes = size}).copyFolder());
}
