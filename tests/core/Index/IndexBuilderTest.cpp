/*
 * Writes small cookie and history databases into temporary folders, describes them in a
 * BrowserCatalog and checks the SignalIndex that IndexBuilder makes of them. Cookies become a
 * session level and history rows become visit counts, both grouped by domain and, within it, by
 * BrowserTarget (browser, profile, container). Sources that cannot be read turn up as issues
 * beside the signals. Several tests pass one IndexReads through successive builds and compare the
 * answer with a build that has none, so there the order of builds and file changes matters. Most
 * times are offsets from one fixed moment; the real browser profiles at the end use the system
 * clock.
 */
#include "Domain/PublicSuffixList.hpp"
#include "Index/IndexBuilder.hpp"
#include "support/BrowserDatabases.hpp"
#include "support/CatalogTestSupport.hpp"
#include "support/Files.hpp"
#include "support/RealProfiles.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qg;
using namespace qgtest;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
namespace fs = std::filesystem;
using std::chrono::hours;

namespace {

// A fixed moment keeps the ages exact: a row stamped now - day * 91 is 91 days old on whatever day
// the tests run.
const Timestamp now = Timestamp(std::chrono::seconds(1765000000));
constexpr auto day = hours(24);

// Returns a new builder with the same settings on each call, so no state passes between builds
// except through an IndexReads given to them.
IndexBuilder builder() {
    IndexBuilder b;
    b.psl = &PublicSuffixList::shared();
    // The limit is in seconds and makes 30 days: in the grading cases a login cookie used 10 days
    // ago is strong and one idle for 31 days is weak.
    b.classifier = SessionClassifier(SessionClassifier::defaultKeywords(), 2592000);
    // Also seconds, 90 days: below, visits 80 days old count and those 91 days old do not. Test
    // rows are dated around this limit, so changing it means changing them too.
    b.historyWindow = 7776000;
    return b;
}

// The host is the same for all of these cookies, so a grade can differ only by name, expiry, last
// use and persistence.
CookieRecord cookie(std::string name, std::optional<Timestamp> expires, std::optional<Timestamp> lastAccess,
                    bool persistent = true) {
    return CookieRecord{"site.test", std::move(name), expires, lastAccess, persistent, std::nullopt};
}

// Builds the key under which sessions and history are looked up. Without a container the key names
// the profile as a whole, which is a different key from the same profile with container "1".
BrowserTarget target(std::string browser, std::optional<std::string> profile,
                     std::optional<std::string> container = std::nullopt) {
    return BrowserTarget{std::move(browser), std::move(profile), std::move(container), false};
}

}  // namespace

// A group of cookies gets the level of its best live cookie. Strong takes a login name, an expiry
// still ahead, persistence and no long idle time; a live cookie that lacks one of these is weak,
// and a group without live cookies is none.
TEST(SessionClassifier, Grades) {
    const auto classifier = builder().classifier;
    const auto later = now + day * 100;
    struct Case {
        // Printed when the grade is wrong, since the loop's line number alone would not tell which
        // case failed.
        const char* what;
        std::vector<CookieRecord> cookies;
        SessionLevel level;
    };
    // Two edges are easy to break. An expiry equal to now already counts as expired, and a missing
    // last use does not count as idle. In the last case the expired sid is passed over, theme
    // gives weak, and SID lifts the group to strong, so grading must not stop at the first cookie.
    const std::vector<Case> cases = {
        {"nothing", {}, SessionLevel::none},
        {"expired at now", {cookie("SAPISID", now, now)}, SessionLevel::none},
        {"login used 10 days ago", {cookie("SAPISID", later, now - day * 10)}, SessionLevel::strong},
        {"login idle 31 days", {cookie("SAPISID", later, now - day * 31)}, SessionLevel::weak},
        {"login never marked used", {cookie("SAPISID", later, std::nullopt)}, SessionLevel::strong},
        {"not persistent", {cookie("session", later, now, false)}, SessionLevel::weak},
        {"no expiry", {cookie("auth_token", std::nullopt, now)}, SessionLevel::weak},
        {"no keyword", {cookie("theme", later, now)}, SessionLevel::weak},
        {"prefix keyword", {cookie("__Secure-1PSID", later, now)}, SessionLevel::strong},
        {"expired then login",
         {cookie("sid", now - day, now), cookie("theme", later, now), cookie("SID", later, now)},
         SessionLevel::strong},
    };
    for (const auto& c : cases) {
        // The group holds pointers into c.cookies, so both loops must go by reference; pointers to
        // a loop's own copy would dangle by the time level() reads them.
        std::vector<const CookieRecord*> group;
        for (const auto& record : c.cookies) group.push_back(&record);
        EXPECT_EQ(classifier.level(group, now), c.level) << c.what;
    }
}

// The build time is the one passed in and not the system clock, and a catalog without browsers is
// no issue.
TEST(IndexBuilder, EmptyCatalogIsBuiltNow) {
    const SignalIndex index = builder().build(BrowserCatalog(), now);
    EXPECT_THAT(index.domains, IsEmpty());
    EXPECT_THAT(index.issues, IsEmpty());
    EXPECT_EQ(index.builtAt, now);
}

// Follows rows from two browser families into one index. Each database holds rows that must count
// and, in Chromium's case, rows that must leave no trace.
TEST(IndexBuilder, SessionsAndHistoryPerDomainAndTarget) {
    TempDir dir;
    const fs::path chromium = dir / "chromium" / "Default";
    const fs::path firefox = dir / "firefox" / "abc.default";
    const auto soon = now + day * 30;
    // The leading dot and the subdomain of .mail.site.test fold into site.test. The gone.test
    // cookie expired a day ago, and co.uk is itself a public suffix with no registrable domain, so
    // neither may create an entry.
    sqlite(chromium / "Cookies",
           std::string(chromiumCookiesSchema) +
               chromiumCookie(".mail.site.test", "SID", chromiumTime(soon), chromiumTime(now - day), true) +
               chromiumCookie("other.test", "theme", chromiumTime(soon), chromiumTime(now), true) +
               chromiumCookie("gone.test", "SID", chromiumTime(now - day), chromiumTime(now - day * 2), true) +
               chromiumCookie("co.uk", "SID", chromiumTime(soon), chromiumTime(now), true));
    // For site.test, 3 and 2 visits on two subdomains add up to 5. about:blank has no host, and
    // the 9 visits of old.site.test are 91 days old, one day past the window; counting them would
    // give 14.
    sqlite(chromium / "History",
           std::string(chromiumHistorySchema) + "INSERT INTO urls(url,visit_count,last_visit_time) VALUES" +
               "('https://a.site.test/x'," + "3," + std::to_string(chromiumTime(now - day * 2)) + ")," +
               "('https://b.site.test/'," + "2," + std::to_string(chromiumTime(now - day)) + ")," +
               "('about:blank',1," + std::to_string(chromiumTime(now)) + ")," + "('https://old.site.test/',9," +
               std::to_string(chromiumTime(now - day * 91)) + ");");
    // The two time columns differ in unit: expiry is written in milliseconds, hence the division
    // by 1000, and lastAccessed in microseconds. The rows differ only in userContextId, which must
    // end up as the container of the target.
    sqlite(firefox / "cookies.sqlite",
           std::string(firefoxCookiesSchema) +
               "INSERT INTO moz_cookies(originAttributes,name,host,path,expiry,lastAccessed) VALUES"
               "('^userContextId=1','sessionid','site.test','/'," +
               std::to_string(unixMicros(soon) / 1000) + "," + std::to_string(unixMicros(now)) +
               "),('^userContextId=2','sessionid','site.test','/'," + std::to_string(unixMicros(soon) / 1000) + "," +
               std::to_string(unixMicros(now)) + ");");
    sqlite(firefox / "places.sqlite", std::string(firefoxPlacesSchema) +
                                          "INSERT INTO moz_places(url,visit_count,last_visit_date) VALUES"
                                          "('https://site.test/',1," +
                                          std::to_string(unixMicros(now - hours(1))) + ");");
    // Surf is of family other and has no profiles: it must add neither signals nor an issue.
    BrowserCatalog catalog({browser("chromium", "Chromium", BrowserFamily::chromium, "/usr/bin/chromium",
                                    {profile("Default", "Person 1", chromium)}),
                            browser("firefox-esr", "Firefox", BrowserFamily::firefox, "/usr/bin/firefox-esr",
                                    {profile("abc", "default", firefox)}),
                            browser("surf", "Surf", BrowserFamily::other, "/usr/bin/surf")});

    const SignalIndex index = builder().build(catalog, now);
    EXPECT_THAT(index.issues, IsEmpty());
    const DomainSignals* site = index.signals("site.test");
    ASSERT_TRUE(site);
    const auto chromiumTarget = target("chromium", "Default");
    // Comparing the whole map also rules out extra keys, such as the Firefox profile without a
    // container.
    EXPECT_EQ(site->sessions, (std::unordered_map<BrowserTarget, SessionLevel>{
                                  {chromiumTarget, SessionLevel::strong},
                                  {target("firefox-esr", "abc", "1"), SessionLevel::strong},
                                  {target("firefox-esr", "abc", "2"), SessionLevel::strong},
                              }));
    EXPECT_EQ(site->history.at(chromiumTarget).visits, 5);
    // The later of the two counted visits wins: one day ago, not two.
    EXPECT_EQ(site->history.at(chromiumTarget).lastVisit, now - day);
    // History never carries a container.
    EXPECT_EQ(site->history.at(target("firefox-esr", "abc")).lastVisit, now - hours(1));
    // One entry for Chromium and one for the Firefox profile, although that profile has two
    // sessions.
    EXPECT_EQ(site->history.size(), 2u);
    EXPECT_EQ(index.signals("other.test")->sessions.at(chromiumTarget), SessionLevel::weak);
    EXPECT_FALSE(index.signals("gone.test"));
    EXPECT_FALSE(index.signals("co.uk"));
    // Only site.test and other.test remain, so none of the dropped rows left an empty entry
    // behind.
    EXPECT_EQ(index.domains.size(), 2u);
}

// One profile has a broken cookie database and a good history. The failure must cost only its own
// source.
TEST(IndexBuilder, UnreadableSourcesBecomeIssuesAndTheRestIsRead) {
    TempDir dir;
    const fs::path chromium = dir / "Default";
    // A valid SQLite file without the cookies table: it opens normally and fails only when
    // queried.
    sqlite(chromium / "Cookies", "CREATE TABLE meta(key, value);");
    sqlite(chromium / "History", std::string(chromiumHistorySchema) +
                                     "INSERT INTO urls(url,visit_count,last_visit_time) VALUES('https://a.test/',1," +
                                     std::to_string(chromiumTime(now - day)) + ");");
    writeFile(dir / "History.db", std::string(2048, 'x'));
    BrowserCatalog catalog({browser("chromium", "Chromium", BrowserFamily::chromium, "/usr/bin/chromium",
                                    {profile("Default", "Person 1", chromium)}),
                            browser("safari", "Safari", BrowserFamily::safari, "/Applications/Safari.app")});

    const SignalIndex index = builder().build(catalog, now);
    // Stops the test here if the count is wrong, because the next lines index into the list.
    ASSERT_EQ(index.issues.size(), 1u) << "Safari's history is not read here";
    EXPECT_EQ(index.issues[0].target, target("chromium", "Default"));
    EXPECT_EQ(index.issues[0].source, SignalSource::cookies);
    // SQLite's own words are passed on in the message, so the reader of an issue learns what the
    // query ran into.
    EXPECT_THAT(index.issues[0].message, HasSubstr("no such table: cookies"));
    ASSERT_TRUE(index.signals("a.test"));
    EXPECT_EQ(index.signals("a.test")->history.at(target("chromium", "Default")).visits, 1);
}

// Files no browser writes, made to stop a reader: each becomes an issue naming it, at
// once, and the rest is read.
TEST(IndexBuilder, HostileBrowserFilesAreIssuesThatNameThem) {
    TempDir dir;
    const fs::path chromium = dir / "Default";
    // mkfifo does not create parent folders, so the profile folder must be there first.
    fs::create_directories(chromium);
    // Opening a named pipe for reading normally blocks until someone opens it for writing, and
    // nobody does here. The builder must look at the kind of file before it opens it, or this test
    // hangs.
    ASSERT_EQ(::mkfifo((chromium / "History").c_str(), 0600), 0);
    sqlite(chromium / "Cookies",
           chromiumCookiesSchema + chromiumCookie(".a.test", "SID", chromiumTime(now + day), chromiumTime(now), true));
    const fs::path firefox = dir / "ff";
    // The recursion has no end condition, so a query that sorts or reads all rows would never
    // finish. A view answers a SELECT under the name moz_places just as a table would, so it has
    // to be told apart by its type. Each row is dated n microseconds after now, so the history
    // window would not cut the rows off either.
    sqlite(firefox / "places.sqlite",
           "CREATE VIEW moz_places(url, last_visit_date, visit_count) AS WITH RECURSIVE "
           "r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
           "SELECT 'https://a.test/' || n, 1765000000000000 + n, 1 FROM r;");
    auto zeroState = browser("vivaldi", "Vivaldi", BrowserFamily::chromium, "/usr/bin/vivaldi");
    // Stands for a browser whose profile list could not be read: it has no profiles, only this
    // text, which must reach the issue unchanged.
    zeroState.profileListProblem = "Could not read /v/Local State: it is a character device, not a regular file";
    BrowserCatalog catalog(
        {browser("chromium", "Chromium", BrowserFamily::chromium, "/usr/bin/chromium",
                 {profile("Default", "Person 1", chromium)}),
         browser("firefox", "Firefox", BrowserFamily::firefox, "/usr/bin/firefox", {profile("p", "p", firefox)}),
         zeroState});

    auto progress = std::make_shared<IndexProgress>();
    const SignalIndex index = builder().build(catalog, now, progress);
    // Once build has returned, no source may still be shown as being read, even after sources that
    // failed.
    EXPECT_THAT(progress->current(), IsEmpty());
    // The issues follow the order of the catalog: Chromium, Firefox, Vivaldi.
    ASSERT_EQ(index.issues.size(), 3u);
    EXPECT_EQ(index.issues[0].target, target("chromium", "Default"));
    EXPECT_EQ(index.issues[0].source, SignalSource::history);
    EXPECT_THAT(index.issues[0].message, HasSubstr((chromium / "History").string() + ": it is a named pipe"));
    EXPECT_EQ(index.issues[1].target, target("firefox", "p"));
    EXPECT_THAT(index.issues[1].message, HasSubstr("moz_places is a view, not a table"));
    // The target has no profile because the list itself failed, before any profile was known.
    EXPECT_EQ(index.issues[2],
              (SourceIssue{target("vivaldi", std::nullopt), SignalSource::profiles, *zeroState.profileListProblem}));
    // The pipe in place of the history does not cost the same profile its cookies.
    ASSERT_TRUE(index.signals("a.test"));
    EXPECT_EQ(index.signals("a.test")->sessions.at(target("chromium", "Default")), SessionLevel::strong);
}

// Builds that keep their reads answer exactly as fresh ones: after a database changed,
// later (when kept rows fall out of the history window) and with a longer window.
TEST(IndexBuilder, KeptReadsAnswerAsAFreshBuild) {
    TempDir dir;
    const fs::path chromium = dir / "chromium" / "Default";
    const fs::path firefox = dir / "firefox" / "abc.default";
    // Makes one row for the urls table in the column order url, visit_count, last_visit_time.
    auto visit = [](const std::string& url, int visits, Timestamp when) {
        return "('" + url + "'," + std::to_string(visits) + "," + std::to_string(chromiumTime(when)) + ")";
    };
    sqlite(chromium / "Cookies",
           std::string(chromiumCookiesSchema) +
               chromiumCookie(".site.test", "SID", chromiumTime(now + day * 30), chromiumTime(now - day), true) +
               chromiumCookie("www.site.test", "theme", chromiumTime(now + day * 30), chromiumTime(now), true) +
               chromiumCookie("other.test", "theme", chromiumTime(now + day * 30), chromiumTime(now), true));
    // The ages are chosen around the 90 days. The 3 visits of a.site.test are 80 days old and
    // count now, but are 95 days old in the build 15 days later. The port and the escaped path of
    // c.other.test are no part of its host, so its visits belong to other.test.
    sqlite(chromium / "History",
           std::string(chromiumHistorySchema) + "INSERT INTO urls(url,visit_count,last_visit_time) VALUES" +
               visit("https://a.site.test/x", 3, now - day * 80) + "," + visit("https://b.site.test/", 2, now - day) +
               "," + visit("https://c.other.test:8080/%41", 4, now - day * 10) + "," + visit("about:blank", 1, now) +
               ";");
    // The only Firefox visit is 80 days old as well, so its whole target should vanish from the
    // history in the later build.
    sqlite(firefox / "places.sqlite", std::string(firefoxPlacesSchema) +
                                          "INSERT INTO moz_places(url,visit_count,last_visit_date) VALUES"
                                          "('https://site.test/',1," +
                                          std::to_string(unixMicros(now - day * 80)) + ");");
    BrowserCatalog catalog({browser("chromium", "Chromium", BrowserFamily::chromium, "/usr/bin/chromium",
                                    {profile("Default", "Person 1", chromium)}),
                            browser("firefox-esr", "Firefox", BrowserFamily::firefox, "/usr/bin/firefox-esr",
                                    {profile("abc", "default", firefox)})});
    // Lives across all builds of this test. Each one finds what the builds before it kept, so
    // their order is part of the test.
    IndexReads reads;
    const IndexBuilder b = builder();
    // Builds twice for the same moment, with and without kept reads, and compares the whole
    // indexes. It returns the one made with kept reads, so the checks that follow test that path.
    auto expectAsFresh = [&](const IndexBuilder& with, Timestamp at, const char* when) {
        const SignalIndex kept = with.build(catalog, at, nullptr, &reads);
        EXPECT_EQ(kept, with.build(catalog, at)) << when;
        return kept;
    };

    const SignalIndex first = expectAsFresh(b, now, "first");
    // Cookies of two hosts of one domain are graded together.
    EXPECT_EQ(first.signals("site.test")->sessions.at(target("chromium", "Default")), SessionLevel::strong);
    EXPECT_EQ(first.signals("site.test")->history.at(target("chromium", "Default")).visits, 5);
    EXPECT_EQ(first.signals("other.test")->history.at(target("chromium", "Default")).visits, 4);
    // No schema this time: the row is added to the database that is already there, which must be
    // noticed as a change.
    sqlite(chromium / "History",
           "INSERT INTO urls(url,visit_count,last_visit_time) VALUES" + visit("https://new.test/", 1, now) + ";");
    EXPECT_TRUE(expectAsFresh(b, now, "changed").signals("new.test"));
    // Nothing on disk changed, only the time of the build, so the window has to be applied anew to
    // rows that were kept. Of 3 + 2 Chromium visits the 2 recent ones stay.
    const SignalIndex later = expectAsFresh(b, now + day * 15, "later");
    EXPECT_EQ(later.signals("site.test")->history.size(), 1u);
    EXPECT_EQ(later.signals("site.test")->history.at(target("chromium", "Default")).visits, 2);
    IndexBuilder longer = b;
    // With 180 days the visits that are now 95 days old count again and both targets return. What
    // was kept under the shorter window must not limit this answer.
    longer.historyWindow *= 2;
    EXPECT_EQ(expectAsFresh(longer, now + day * 15, "longer window").signals("site.test")->history.size(), 2u);
}

// A build with kept reads reads again only the databases that changed since the last
// one: a changed history, a file put in the place of another (same size and time), a
// profile that is back after it was left out; each answers as a fresh build would.
TEST(IndexBuilder, OnlyChangedDatabasesAreReadAgain) {
    TempDir dir;
    // Creates a history with a single row, one day old and so well inside the window.
    auto history = [&](const fs::path& file, const std::string& host, int visits) {
        sqlite(file, std::string(chromiumHistorySchema) + "INSERT INTO urls(url,visit_count,last_visit_time) VALUES" +
                         "('https://" + host + "/'," + std::to_string(visits) + "," +
                         std::to_string(chromiumTime(now - day)) + ");");
    };
    std::vector<BrowserProfile> profiles;
    // Two profiles with two databases each, Cookies and History, give the 4 reads expected of the
    // first build.
    for (const char* name : {"Default", "Profile 1"}) {
        const fs::path folder = dir / "chromium" / name;
        sqlite(folder / "Cookies",
               std::string(chromiumCookiesSchema) +
                   chromiumCookie(".site.test", "SID", chromiumTime(now + day * 30), chromiumTime(now - day), true));
        history(folder / "History", "www.site.test", 2);
        // An empty journal as the browser leaves it: every read is of a copy.
        writeFile(folder / "History-journal", "");
        profiles.push_back(profile(name, name, folder));
    }
    auto catalogOf = [](std::vector<BrowserProfile> list) {
        return BrowserCatalog(
            {browser("chromium", "Chromium", BrowserFamily::chromium, "/usr/bin/chromium", std::move(list))});
    };
    // Both catalogs point to the same folder for Default, so what was kept for it in one serves
    // the other.
    const BrowserCatalog both = catalogOf(profiles), first = catalogOf({profiles[0]});
    IndexReads reads;
    const IndexBuilder b = builder();
    // Builds with `catalog`; the databases read for it.
    auto rebuild = [&](const BrowserCatalog& catalog) {
        // databasesRead() is a running total, so the difference is what this build read. The
        // comparison build is given no IndexReads and does not add to it.
        const size_t before = reads.databasesRead();
        EXPECT_EQ(b.build(catalog, now, nullptr, &reads), b.build(catalog, now));
        return reads.databasesRead() - before;
    };
    EXPECT_EQ(rebuild(both), 4u);
    // Unchanged databases are not read again, although an empty journal lies beside each history.
    EXPECT_EQ(rebuild(both), 0u);

    const fs::path changed = profiles[1].path / "History";
    sqlite(changed, "INSERT INTO urls(url,visit_count,last_visit_time) VALUES('https://new.test/',1," +
                        std::to_string(chromiumTime(now)) + ");");
    EXPECT_EQ(rebuild(both), 1u);
    // This build finds nothing changed since the last one and must still know the new row, so the
    // kept rows were replaced and not just read past.
    EXPECT_TRUE(b.build(both, now, nullptr, &reads).signals("new.test"));

    // Another file of the same size and time moved into the history's place.
    const auto time = fs::last_write_time(changed);
    fs::copy_file(changed, dir / "replacement");
    sqlite(dir / "replacement", "UPDATE urls SET url = 'https://other.test/' WHERE url = 'https://new.test/';");
    // The new address is two characters longer, but SQLite files grow by whole pages. Were the
    // sizes different, the size alone would give the swap away and the test would prove less.
    ASSERT_EQ(fs::file_size(dir / "replacement"), fs::file_size(changed));
    fs::last_write_time(dir / "replacement", time);
    // A rename keeps the modification time set above, while the path now leads to a different file
    // with its own inode. Comparing path, size and time would miss this change.
    fs::rename(dir / "replacement", changed);
    EXPECT_EQ(rebuild(both), 1u);
    const SignalIndex replaced = b.build(both, now, nullptr, &reads);
    EXPECT_TRUE(replaced.signals("other.test"));
    EXPECT_FALSE(replaced.signals("new.test"));

    // A profile left out is dropped from the index and from what is kept.
    EXPECT_EQ(rebuild(first), 0u);
    // Only Default's target is left for site.test; what was kept for the other profile must not
    // leak into a catalog without it.
    EXPECT_EQ(b.build(first, now, nullptr, &reads).signals("site.test")->history.size(), 1u);
    // The returning profile's Cookies and History are read anew, while Default's reads are still
    // kept.
    EXPECT_EQ(rebuild(both), 2u);
    EXPECT_EQ(rebuild(both), 0u);
}

// Far more hosts than domains, some written in capitals, read fresh and again after a
// change: every host finds its domain however many came before it.
TEST(IndexBuilder, ManyHostsFindTheirDomains) {
    TempDir dir;
    const fs::path chromium = dir / "chromium" / "Default";
    // 20000 hosts over 50 domains make 400 hosts for each domain, with one visit apiece.
    constexpr int hosts = 20000, domains = 50;
    std::string rows;
    for (int i = 0; i < hosts; ++i) {
        const std::string host = "h" + std::to_string(i) + ".d" + std::to_string(i % domains) + ".test";
        // Each seventh host starts with a capital: i = 7 gives H7.d7.test, and i = 57 gives
        // h57.d7.test. Both must count for d7.test.
        rows += std::string(rows.empty() ? "" : ",") + "('https://" + (i % 7 ? host : "H" + host.substr(1)) +
                "/page',1," + std::to_string(chromiumTime(now - day)) + ")";
    }
    sqlite(chromium / "History", std::string(chromiumHistorySchema) +
                                     "INSERT INTO urls(url,visit_count,last_visit_time) VALUES" + rows + ";");
    BrowserCatalog catalog({browser("chromium", "Chromium", BrowserFamily::chromium, "/usr/bin/chromium",
                                    {profile("Default", "Person 1", chromium)})});
    const auto chromiumTarget = target("chromium", "Default");
    // Checks each domain's total; extra is added to d0.test alone. A failed ASSERT leaves only
    // this lambda, not the test.
    auto expectVisits = [&](const SignalIndex& index, int extra) {
        ASSERT_EQ(index.domains.size(), size_t(domains));
        for (int d = 0; d < domains; ++d) {
            const DomainSignals* signals = index.signals("d" + std::to_string(d) + ".test");
            ASSERT_TRUE(signals) << d;
            // 20000 / 50 = 400 visits, and 403 for d0.test once the later row with 3 visits is in.
            EXPECT_EQ(signals->history.at(chromiumTarget).visits, hosts / domains + (d == 0 ? extra : 0)) << d;
        }
    };
    IndexReads reads;
    expectVisits(builder().build(catalog, now, nullptr, &reads), 0);
    // Here the capital is in the domain itself, so D0.test must join d0.test; a 51st domain would
    // fail the size check.
    sqlite(chromium / "History", "INSERT INTO urls(url,visit_count,last_visit_time) VALUES('https://new.D0.test/',3," +
                                     std::to_string(chromiumTime(now)) + ");");
    // A new builder with the old reads: what is kept belongs to IndexReads and not to the builder.
    expectVisits(builder().build(catalog, now, nullptr, &reads), 3);
}

// The list follows the catalog and leaves out folders that are missing, here Profile 1. Safari has
// no profiles in this catalog and adds nothing.
TEST(IndexBuilder, WatchedFoldersAreTheProfilesThatExist) {
    TempDir dir;
    // Network is expected as an entry of its own after its profile, not as implied by the parent
    // folder.
    fs::create_directories(dir / "c" / "Default" / "Network");
    fs::create_directories(dir / "f" / "p");
    fs::create_directories(dir / "Safari");
    BrowserCatalog catalog(
        {browser("chromium", "Chromium", BrowserFamily::chromium, "/usr/bin/chromium",
                 {profile("Default", "A", dir / "c" / "Default"), profile("Profile 1", "B", dir / "c" / "Profile 1")}),
         browser("firefox", "Firefox", BrowserFamily::firefox, "/usr/bin/firefox",
                 {profile("p", "p", dir / "f" / "p")}),
         browser("safari", "Safari", BrowserFamily::safari, "/Applications/Safari.app")});
    EXPECT_THAT(builder().watchedFolders(catalog),
                ElementsAre(dir / "c" / "Default", dir / "c" / "Default" / "Network", dir / "f" / "p"));
}

namespace {

// The index of one real profile: a strong session and a visit for the test site.
void expectSignedIn(const BrowserCatalog& catalog, const std::string& domain, const BrowserTarget& target) {
    // A real browser stamps its rows by the system clock, so the fixed time of the other tests
    // would misjudge expiry and age.
    const SignalIndex index = builder().build(catalog, std::chrono::system_clock::now());
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(index.issues.empty()) << index.issues.front().message;
    const DomainSignals* site = index.signals(domain);
    ASSERT_TRUE(site) << "nothing for " << domain;
    // Checked before at(), which would throw for a missing target instead of failing with a
    // readable message.
    ASSERT_EQ(site->sessions.count(target), 1u);
    EXPECT_EQ(site->sessions.at(target), SessionLevel::strong);
    ASSERT_EQ(site->history.count(target), 1u);
    // How many visits a real browser records is not fixed, so one is enough.
    EXPECT_GE(site->history.at(target).visits, 1);
}

}  // namespace

TEST(RealBrowserIndex, HeadlessChromiumProfile) {
    QG_REQUIRE_TOOL("chromium");
    TempDir dir;
    ASSERT_EQ(makeRealProfile("chromium", dir / "chromium"), RealProfile::made);
    // Chromium keeps its profiles in subfolders of the data folder, so the catalog names Default
    // inside it.
    BrowserCatalog catalog({browser("chromium", "Chromium", BrowserFamily::chromium, "/usr/bin/chromium",
                                    {profile("Default", "Person 1", dir / "chromium" / "Default")})});
    expectSignedIn(catalog, "signals.test", BrowserTarget{"chromium", "Default", std::nullopt, false});
}

TEST(RealBrowserIndex, HeadlessFirefoxProfile) {
    QG_REQUIRE_TOOL("firefox-esr");
    TempDir dir;
    ASSERT_EQ(makeRealProfile("firefox", dir / "firefox"), RealProfile::made);
    // Here the folder that was made is itself the profile, with no subfolder as in the Chromium
    // test.
    BrowserCatalog catalog({browser("firefox-esr", "Firefox ESR", BrowserFamily::firefox, "/usr/bin/firefox-esr",
                                    {profile("default", "default", dir / "firefox")})});
    // An address keys under itself.
    expectSignedIn(catalog, "127.0.0.1", BrowserTarget{"firefox-esr", "default", std::nullopt, false});
}
