#include "Log/DecisionLog.hpp"
#include "Log/LogView.hpp"
#include "Support/AtomicFile.hpp"
#include "support/Files.hpp"
#include "support/Wait.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

using namespace qg;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const Timestamp t0 = Time::fromReferenceSeconds(800000000.0);

class DecisionLogTest : public ::testing::Test {
  protected:
    void SetUp() override { file = root / "data" / "log.json"; }

    DecisionLog open(long long days = 30, bool keepHistory = true) {
        return DecisionLog(file, days, keepHistory, [this] { return now; });
    }
    LinkRequest link(const std::string& url, Timestamp at) { return {*URL::parse(url), {}, {}, at}; }
    std::string contents() const { return AtomicFile::read(file).value_or("<missing>"); }
    // The file once the log's writer has caught up.
    std::string contents(const DecisionLog& log) const {
        log.flush();
        return contents();
    }
    void put(const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    static std::vector<std::string> urls(const std::vector<LogEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.url.absoluteString());
        return out;
    }

    // The links of the openings the note still holds: those noted, less those a later line settles.
    static std::vector<std::string> notedLinks(const fs::path& note) {
        std::vector<std::pair<std::string, std::string>> noted;
        std::istringstream lines(AtomicFile::read(note).value_or(""));
        for (std::string line; std::getline(lines, line);) {
            auto j = nlohmann::json::parse(line);
            if (j.contains("settled"))
                std::erase_if(noted, [&](const auto& n) { return n.first == j["settled"]; });
            else if (j.contains("url"))
                noted.emplace_back(j["id"], j["url"]);
        }
        std::vector<std::string> out;
        for (const auto& n : noted) out.push_back(n.second);
        return out;
    }

    // A folder with something in it at the note's place that cannot be set aside (every
    // name it would go to is taken): nothing can be written there, as on a read-only disk.
    static void blockNote(const fs::path& note) {
        fs::create_directories(note / "blocked");
        for (int i = 0; i < 1000; ++i)
            qgtest::writeFile(note.string() + ".corrupt" + (i > 0 ? "." + std::to_string(i) : ""), "");
    }
    static void unblockNote(const fs::path& note) {
        fs::remove_all(note);
        for (int i = 0; i < 1000; ++i) fs::remove(note.string() + ".corrupt" + (i > 0 ? "." + std::to_string(i) : ""));
    }

    qgtest::TempDir root{"qg-log"};
    fs::path file;
    Timestamp now = t0;
};

}  // namespace

TEST_F(DecisionLogTest, RecordsAndCompletesAnEntryOnDisk) {
    auto log = open();
    auto id = log.record({*URL::parse("https://example.com/a?b=1"), "org.example.Chat", std::nullopt, t0 - 2s});
    log.update(id, {.status = DecisionStatus::pending, .trace = {"[rules] abstained: no rule matched (0.1 ms)"}});
    log.update(id, {.status = DecisionStatus::routed,
                    .target = BrowserTarget{"org.mozilla.firefox", "work"},
                    .reason = "rule “Docs”",
                    .trace = {"dry run: x"},
                    .ruleID = "R1"});
    log.update(id, {.status = DecisionStatus::routed});  // absent keeps stored values
    EXPECT_EQ(log.lastError(), std::nullopt);

    auto e = log.entry(id);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->status, DecisionStatus::routed);
    EXPECT_EQ(e->target, (BrowserTarget{"org.mozilla.firefox", "work"}));
    EXPECT_EQ(e->reason, "rule “Docs”");
    EXPECT_EQ(e->ruleID, "R1");
    EXPECT_EQ(e->trace, (std::vector<std::string>{"[rules] abstained: no rule matched (0.1 ms)", "dry run: x"}));

    // The file: one compact array, slashes escaped, absent values left out, 0600 in a 0700 folder.
    auto text = contents(log);
    EXPECT_THAT(text, Not(HasSubstr("\n")));
    EXPECT_THAT(text, HasSubstr(R"("url":"https:\/\/example.com\/a?b=1")"));
    EXPECT_THAT(text, HasSubstr("\"id\":\"" + id.text() + "\""));
    EXPECT_THAT(text, Not(HasSubstr("sourceWindow")));
    EXPECT_THAT(text, Not(HasSubstr("null")));
    struct stat fileInfo {
    }, folderInfo{};
    ASSERT_EQ(::stat(file.c_str(), &fileInfo), 0);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &folderInfo), 0);
    EXPECT_EQ(fileInfo.st_mode & 0777, 0600u);
    EXPECT_EQ(folderInfo.st_mode & 0777, 0700u);

    // A new log reads back the same entry.
    log.flush();
    auto again = open();
    ASSERT_EQ(again.all().size(), 1u);
    EXPECT_EQ(again.all()[0], *e);
    EXPECT_EQ(again.all()[0].request().sourceApp, "org.example.Chat");
}

// Entries are written as the JSON library writes them (compact, slashes escaped, text
// that is not UTF-8 replaced), whatever their text holds, and read back as they were.
TEST_F(DecisionLogTest, EntriesAreWrittenAsTheJSONLibraryWritesThem) {
    const std::vector<std::string> texts{
        "",
        "plain/with/slashes",
        "quote \" and backslash \\ and tab\t",
        std::string("control \x01 nul \0 delete \x7f", 24),
        "rule “Docs” é 😀",
        "invalid \xff byte",
        "cut \xe2\x80",
        "surrogate \xed\xa0\x80",
        "overlong \xc0\xaf",
    };
    auto log = open();
    std::vector<UUID> ids;
    for (const auto& text : texts) {
        auto id = log.record({URL::unreadable("x:" + text), text, text, t0});
        log.update(id, {.status = DecisionStatus::routed,
                        .target = BrowserTarget{"org.mozilla.firefox", text},
                        .reason = text,
                        .trace = {text, "/"},
                        .ruleID = text});
        ids.push_back(id);
    }
    // A pending entry, at a time the file holds only to a fraction of a microsecond.
    auto id = log.record({*URL::parse("https://example.com/p?q=1"), {}, {}, t0 + 1234567891ns});
    ids.push_back(id);
    const auto pending = log.entry(id);

    std::string expected = "[";
    for (const auto& entryID : ids) {
        auto entry = log.entry(entryID);
        ASSERT_TRUE(entry);
        auto text = nlohmann::json(*entry).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        std::string escaped;
        for (char c : text) {
            if (c == '/') escaped += '\\';
            escaped += c;
        }
        if (expected.size() > 1) expected += ",";
        expected += escaped;
    }
    expected += "]";
    EXPECT_EQ(contents(log), expected);

    auto again = open();
    for (size_t i = 0; i < texts.size(); ++i) {
        auto entry = again.entry(ids[i]);
        ASSERT_TRUE(entry);
        const bool valid = i < 5;
        EXPECT_EQ(entry->sourceApp == texts[i], valid) << i;
        EXPECT_EQ(entry->trace.size(), 2u);
    }
    // The log gives the pending entry as the file holds it, before and after a restart.
    EXPECT_EQ(again.entry(id), pending);
}

TEST_F(DecisionLogTest, ReadsOptionalNullsLowerCaseIdsAndUnknownKeys) {
    put(R"([{"id":"0a1b2c3d-0000-4000-8000-00000000000f","url":"https:\/\/a.example\/","receivedAt":800000000.5,)"
        R"("status":"picked","trace":[],"target":{"browser":"b"},"reason":null,"sourceApp":null,"extra":1}])");
    auto log = open();
    EXPECT_EQ(log.lastError(), std::nullopt);
    ASSERT_EQ(log.all().size(), 1u);
    auto e = log.all()[0];
    EXPECT_EQ(e.id.text(), "0A1B2C3D-0000-4000-8000-00000000000F");
    EXPECT_EQ(e.reason, std::nullopt);
    EXPECT_EQ(e.sourceApp, std::nullopt);
    EXPECT_EQ(e.status, DecisionStatus::picked);
    EXPECT_DOUBLE_EQ(Time::toReferenceSeconds(e.receivedAt), 800000000.5);
}

TEST_F(DecisionLogTest, UndecodableFileIsMovedAsideAndANewLogStarts) {
    const std::string good =
        R"({"id":"0A1B2C3D-0000-4000-8000-00000000000F","url":"https://a.example/","receivedAt":1,)"
        R"("status":"routed","trace":[]})";
    const std::vector<std::string> broken = {
        "[" + good +
            R"(,{"id":"0A1B2C3D-0000-4000-8000-00000000000E","url":"https://b/","receivedAt":1,"status":"done","trace":[]}])",
        R"([{"id":"not-a-uuid","url":"https://a/","receivedAt":1,"status":"routed","trace":[]}])",
        R"([{"id":"0A1B2C3D-0000-4000-8000-00000000000F","url":7,"receivedAt":1,"status":"routed","trace":[]}])",
        R"([{"id":"0A1B2C3D-0000-4000-8000-00000000000F","url":"https://a/","receivedAt":1,"status":"routed"}])",
        R"([{"id":"0A1B2C3D-0000-4000-8000-00000000000F","url":"https://a/","receivedAt":"1","status":"routed","trace":[]}])",
        R"({"entries":[]})",
        "[{",
        "[" + good + ",]",
        "[" + good + "] x",
        "",
    };
    for (size_t i = 0; i < broken.size(); ++i) {
        const std::string& text = broken[i];
        SCOPED_TRACE(text);
        put(text);
        auto log = open();
        EXPECT_TRUE(log.all().empty());
        ASSERT_TRUE(log.lastError());
        EXPECT_THAT(*log.lastError(), StartsWith("unreadable log moved aside: "));
        EXPECT_FALSE(fs::exists(file));
        // Each broken file is kept under a name of its own: NAME.corrupt, NAME.corrupt.1, …
        EXPECT_EQ(AtomicFile::read(fs::path(file.string() + ".corrupt" + (i ? "." + std::to_string(i) : ""))), text);
        log.record(link("https://new.example/", now));
        EXPECT_EQ(log.lastError(), std::nullopt);
        EXPECT_EQ(urls(open().all()), (std::vector<std::string>{"https://new.example/"}));
    }
}

TEST_F(DecisionLogTest, TextThatIsNoLinkIsKeptAsWritten) {
    auto log = open();
    auto id = log.record({URL::unreadable("http://exa mple.test/\x01"), {}, {}, t0});
    log.update(id, {.status = DecisionStatus::failed, .reason = "could not read"});
    log.record(link("https://after.example/", t0));
    log.flush();
    // Read back by a new log, with the entries around it: nothing is moved aside.
    auto again = open();
    EXPECT_EQ(again.lastError(), std::nullopt);
    EXPECT_THAT(urls(again.all()), UnorderedElementsAre("http://exa mple.test/\x01", "https://after.example/"));
}

TEST_F(DecisionLogTest, WithoutHistoryOnlyWaitingLinksStay) {
    auto log = open(30, false);
    auto routed = log.record(link("https://routed.example/", now));
    auto waiting = log.record(link("https://waiting.example/", now));
    log.update(routed,
               {.status = DecisionStatus::routed, .target = BrowserTarget{"b"}, .reason = "r", .trace = {"line"}});
    log.update(waiting, {.status = DecisionStatus::pending, .trace = {"line"}});
    log.flush();
    ASSERT_EQ(open(30, false).all().size(), 1u);
    EXPECT_EQ(log.all()[0].id, waiting);
    EXPECT_TRUE(log.all()[0].trace.empty());
    log.update(waiting, {.status = DecisionStatus::cancelled});
    EXPECT_TRUE(log.all().empty());
    EXPECT_EQ(contents(log), "[]");
}

TEST_F(DecisionLogTest, SwitchingHistoryOffKeepsPendingEntriesWithoutTraces) {
    auto log = open();
    auto done = log.record(link("https://done.example/", now));
    auto waiting = log.record(link("https://waiting.example/", now));
    log.update(done, {.status = DecisionStatus::picked, .target = BrowserTarget{"b"}, .trace = {"x"}});
    log.update(waiting, {.status = DecisionStatus::pending, .trace = {"y"}});

    log.setKeepHistory(false);
    EXPECT_FALSE(log.keepHistory());
    log.flush();
    auto unrouted = open(30, false).unrouted();
    ASSERT_EQ(unrouted.size(), 1u);
    EXPECT_EQ(unrouted[0].id, waiting);
    EXPECT_TRUE(unrouted[0].trace.empty());

    log.setKeepHistory(true);
    EXPECT_EQ(log.all().size(), 1u);
}

TEST_F(DecisionLogTest, Retention) {
    {
        auto log = open(7);
        log.record(link("https://old-routed.example/", t0 - 8 * 24h));
        log.record(link("https://old-pending.example/", t0 - 8 * 24h));
        // Recording prunes only decided entries: a link still waiting keeps its entry.
        EXPECT_EQ(urls(log.all()),
                  (std::vector<std::string>{"https://old-pending.example/", "https://old-routed.example/"}));
        auto routedId = log.all()[1].id;
        log.update(routedId, {.status = DecisionStatus::routed, .target = BrowserTarget{"b"}});
        log.record(link("https://new.example/", t0));
        EXPECT_EQ(urls(log.all()), (std::vector<std::string>{"https://new.example/", "https://old-pending.example/"}));
    }
    {
        // A start with history leaves old entries in the file but not in memory. The newest
        // entry is what the clock is checked against: it stays until later links come.
        auto before = contents();
        now = t0 + 8 * 24h;
        auto log = open(7);
        EXPECT_EQ(urls(log.all()), (std::vector<std::string>{"https://new.example/"}));
        EXPECT_EQ(contents(), before);
    }
    {
        // A start without history rewrites the file, with the waiting link that is not too old.
        now = t0 + 8 * 24h;
        auto log = open(7, false);
        EXPECT_EQ(urls(log.all()), (std::vector<std::string>{"https://new.example/"}));
        EXPECT_THAT(contents(log), Not(HasSubstr("old-pending")));
    }
}

TEST_F(DecisionLogTest, SetRetentionPrunesAndRetentionIsAtLeastOneDay) {
    auto log = open(30);
    for (auto age : {40 * 24h, 3 * 24h, 12h}) {
        auto id = log.record(link("https://example.com/" + std::to_string(age.count()), t0 - age));
        log.update(id, {.status = DecisionStatus::routed, .target = BrowserTarget{"b"}});
    }
    EXPECT_EQ(log.all().size(), 2u);  // the 40-day entry went at the next record
    log.setRetention(2);
    log.flush();
    EXPECT_EQ(urls(open(30).all()), (std::vector<std::string>{"https://example.com/12"}));
    for (long long days : {0LL, -5LL}) {
        log.setRetention(days);
        EXPECT_EQ(log.all().size(), 1u) << days;
        log.flush();
        EXPECT_EQ(open(days).all().size(), 1u) << days;
    }
}

// A clock set far ahead for a moment, or set back, costs no entry: what is pruned is
// measured against the log's own newest entry and the time this run has seen pass.
TEST_F(DecisionLogTest, ClockJumpsPruneNothing) {
    auto routed = [&](DecisionLog& log, const std::string& url) {
        auto id = log.record(link(url, now));
        log.update(id, {.status = DecisionStatus::routed, .target = BrowserTarget{"b"}});
    };
    const std::vector<std::string> before{"https://c/", "https://b/", "https://a/"};
    {
        auto log = open(30);
        log.flush();  // loaded: the clock is the test's alone from here
        for (auto [url, age] : {std::pair{"https://a/", 20 * 24h}, {"https://b/", 10 * 24h}, {"https://c/", 0 * 24h}}) {
            now = t0 - age;
            routed(log, url);
        }
        now = t0 + 3650 * 24h;
        routed(log, "https://ahead/");
        log.setRetention(30);
        now = t0 + 1h;
        routed(log, "https://back/");
        EXPECT_EQ(urls(log.all()).size(), 5u);
    }
    // Started with the clock ahead, and again with it right: the entry dated ahead stays until its time.
    size_t expected = 5;
    for (auto at : {t0 + 3650 * 24h, t0 + 2h}) {
        now = at;
        auto log = open(30);
        EXPECT_EQ(log.size(), expected++);
        routed(log, "https://started/" + std::to_string(log.size()));
    }
    // Links logged while the clock was 400 days behind are as old as the entries before them.
    now = t0 - 400 * 24h;
    {
        auto log = open(30);
        routed(log, "https://behind/");
    }
    now = t0 + 3h;
    {
        auto log = open(30);
        auto all = urls(log.all());
        EXPECT_EQ(all.size(), 8u);
        EXPECT_EQ(all.front(), "https://behind/");
    }
    // Time the log has seen pass (a link logged then) prunes as always.
    now = t0 + 25 * 24h;
    {
        auto log = open(30);
        EXPECT_EQ(log.size(), 8u);  // the last entry was logged 400 days behind: nothing is aged yet
        routed(log, "https://later/");
    }
    EXPECT_THAT(urls(open(30).all()),
                UnorderedElementsAre("https://c/", "https://ahead/", "https://back/", "https://started/5",
                                     "https://started/6", "https://behind/", "https://later/"));
}

// After a break longer than the retention, the clock, once it has kept step with the time
// since boot for a while, ages the entries from before the break.
TEST_F(DecisionLogTest, AfterALongBreakTheClockThatKeepsStepPrunes) {
    {
        auto log = open(30);
        ASSERT_EQ(log.size(), 0u);  // loaded: its writer reads the clock no more
        for (auto [url, age] : {std::pair{"https://old/", 50 * 24h}, {"https://older-break/", 40 * 24h}}) {
            now = t0 - age;
            auto id = log.record(link(url, now));
            log.update(id, {.status = DecisionStatus::routed, .target = BrowserTarget{"b"}});
        }
    }
    now = t0;
    const auto trusted = DecisionLog::clockTrustedAfter;
    {
        auto log = open(30);
        EXPECT_EQ(log.size(), 2u);  // not yet: the clock could be one set ahead
    }
    DecisionLog::clockTrustedAfter = std::chrono::seconds(0);
    {
        auto log = open(30);
        log.record(link("https://now/", now));
        EXPECT_EQ(urls(log.all()), (std::vector<std::string>{"https://now/"}));
    }
    DecisionLog::clockTrustedAfter = trusted;
}

TEST_F(DecisionLogTest, ListsAndClear) {
    auto log = open();
    EXPECT_TRUE(log.recent(3).empty());
    auto a = log.record(link("https://a/", now));
    log.record(link("https://b/", now));
    log.record(link("https://c/", now));
    log.update(a, {.status = DecisionStatus::failed});
    EXPECT_TRUE(log.recent(0).empty());
    EXPECT_EQ(urls(log.recent(2)), (std::vector<std::string>{"https://c/", "https://b/"}));
    EXPECT_EQ(urls(log.recent(10)), (std::vector<std::string>{"https://c/", "https://b/", "https://a/"}));
    EXPECT_EQ(urls(log.unrouted()), (std::vector<std::string>{"https://b/", "https://c/"}));
    EXPECT_EQ(log.entry(UUID::random()), std::nullopt);
    auto before = contents(log);
    log.update(UUID::random(), {.status = DecisionStatus::routed});
    EXPECT_EQ(contents(log), before);
    log.clear();
    EXPECT_TRUE(log.all().empty());
    EXPECT_EQ(contents(log), "[]");
}

TEST_F(DecisionLogTest, FailedWriteIsReportedAndKeptInMemory) {
    std::ofstream(root / "data") << "a file where the folder should be";
    auto log = open();
    log.record(link("https://a/", now));
    ASSERT_TRUE(log.lastError());
    EXPECT_THAT(*log.lastError(), StartsWith("cannot write " + file.string() + ": "));
    EXPECT_EQ(log.all().size(), 1u);
    fs::remove(root / "data");
    log.record(link("https://b/", now));
    EXPECT_EQ(log.lastError(), std::nullopt);
    log.flush();
    EXPECT_EQ(open().all().size(), 2u);
}

// Times the clock cannot hold are left out and counted; nothing overflows (the
// sanitizer build checks the conversions).
TEST_F(DecisionLogTest, EntriesWithImpossibleTimesAreLeftOutAndCounted) {
    auto entry = [](int n, const std::string& receivedAt) {
        return R"({"id":"0A1B2C3D-0000-4000-8000-00000000000)" + std::to_string(n) + R"(","url":"https://a.example/)" +
               std::to_string(n) + R"(","receivedAt":)" + receivedAt + R"(,"status":"routed","trace":[]})";
    };
    put("[" + entry(1, "800000000") + "," + entry(2, "9.3e9") + "," + entry(3, "1e300") + "," + entry(4, "-1e300") +
        "," + entry(5, "799999999.5") + "]");
    auto log = open();
    EXPECT_EQ(urls(log.all()), (std::vector<std::string>{"https://a.example/5", "https://a.example/1"}));
    auto error = log.lastError();
    ASSERT_TRUE(error);
    EXPECT_THAT(*error, HasSubstr("3 entries"));
}

// Temporary files of writes that never finished (the program stopped in between)
// are removed at start: only the log's own, and only plain files.
TEST_F(DecisionLogTest, LeftoversOfInterruptedWritesAreRemovedAtStart) {
    const auto folder = file.parent_path();
    put("[]");
    for (const char* name : {".log.json.Ab12Cd", ".log.json.000000", ".log.json.ab12", ".log.json.Ab12Cd7",
                             ".rules.json.Ab12Cd", "log.json.Ab12Cd", ".log.json.corrupt"})
        std::ofstream(folder / name) << "x";
    fs::create_directory(folder / ".log.json.Dir123");
    fs::create_symlink(folder / "log.json", folder / ".log.json.Lnk123");
    auto log = open();
    std::set<std::string> left;
    for (const auto& item : fs::directory_iterator(folder)) left.insert(item.path().filename().string());
    EXPECT_EQ(left,
              (std::set<std::string>{"log.json", ".log.json.ab12", ".log.json.Ab12Cd7", ".rules.json.Ab12Cd",
                                     "log.json.Ab12Cd", ".log.json.corrupt", ".log.json.Dir123", ".log.json.Lnk123"}));
}

// A log that exists but cannot be read is never replaced: it is set aside (or, when
// that fails, left alone and not written), and the problem is reported. Runs as an
// unprivileged user, since the superuser reads any file.
TEST_F(DecisionLogTest, UnreadableLogIsKeptAndReported) {
    const std::string history = R"([{"id":"0A1B2C3D-0000-4000-8000-00000000000F","url":"https://a.example/",)"
                                R"("receivedAt":800000000,"status":"routed","trace":[]}])";
    put(history);
    fs::permissions(file.parent_path(), fs::perms::all);
    fs::permissions(root.path, fs::perms::all);
    fs::permissions(file, fs::perms::none);
    pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        DecisionLog log(file, 30, true, [this] { return now; });
        log.record(link("https://new.example/", now));
        log.flush();
        auto problems = log.problems();
        ::_exit(problems.size() == 1 && problems[0].find("log.json") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the problem was not reported";
    // The history is still on disk, in its place or set aside.
    bool kept = false;
    for (const auto& item : fs::directory_iterator(file.parent_path()))
        if (item.is_regular_file() && AtomicFile::read(item.path()) == history) kept = true;
    EXPECT_TRUE(kept) << "the unreadable log was replaced";
}

TEST_F(DecisionLogTest, AnUnreadableLogThatCannotBeSetAsideIsNotWritten) {
    // A folder where the log should be, and another where it would be set aside.
    fs::create_directories(file / "kept");
    fs::create_directories(fs::path(file.string() + ".corrupt") / "older");
    auto log = open();
    log.record(link("https://a/", now));
    log.flush();
    ASSERT_EQ(log.problems().size(), 1u);
    EXPECT_THAT(log.problems()[0], HasSubstr(file.string()));
    bool kept = false;
    for (const auto& item : fs::recursive_directory_iterator(file.parent_path()))
        if (item.path().filename() == "kept") kept = true;
    EXPECT_TRUE(kept);
}

// The note of an opening under way: it completes the entry at the next start when
// the outcome never reached the file, and goes once it has.
TEST_F(DecisionLogTest, OpeningsUnderWayAreCompletedAtTheNextStart) {
    const auto note = fs::path(file.string() + ".opening");
    // What a start finds after the program stopped at this moment.
    auto stopped = [&](const DecisionLog& running, const std::string& folder, bool keepHistory = true) {
        fs::copy(running.file().parent_path(), root / folder, fs::copy_options::recursive);
        return DecisionLog(root / folder / "log.json", 30, keepHistory, [this] { return now; });
    };
    auto log = open();
    auto decided = log.record(link("https://decided.example/", now));
    log.record(link("https://waiting.example/", now));
    log.flush();
    log.opening(decided, DecisionStatus::routed, BrowserTarget{"b"}, {"[rules] decided: x (0.1 ms)"});
    log.started(decided);
    // Recorded after the last write: the next start finds only the note.
    auto unwritten = log.record(link("https://unwritten.example/", now));
    log.opening(unwritten, DecisionStatus::picked, BrowserTarget{"c"}, {});
    log.started(unwritten);
    std::ofstream(note, std::ios::app) << R"({"id":"0A1B2C3D-0000-4000-8000-00)";  // cut short
    {
        auto next = stopped(log, "first");
        EXPECT_EQ(urls(next.unrouted()), (std::vector<std::string>{"https://waiting.example/"}));
        auto entry = next.entry(decided);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->status, DecisionStatus::routed);
        EXPECT_EQ(entry->target, BrowserTarget{"b"});
        EXPECT_EQ(entry->trace,
                  (std::vector<std::string>{"[rules] decided: x (0.1 ms)", DecisionLog::openingStoppedLine()}));
        ASSERT_TRUE(next.entry(unwritten));
        EXPECT_EQ(next.entry(unwritten)->status, DecisionStatus::picked);
        EXPECT_EQ(next.problems(), std::vector<std::string>{});
        // Once the file holds the outcomes, the note is gone.
        next.flush();
        EXPECT_FALSE(fs::exists(root / "first" / "log.json.opening"));
        EXPECT_EQ(DecisionLog(root / "first" / "log.json", 30, true, [this] { return now; }).unrouted().size(), 1u);
    }
    // Once the outcomes are written the note goes, and a start after that finds nothing to complete.
    log.update(decided, {.status = DecisionStatus::routed, .target = BrowserTarget{"b"}});
    log.update(unwritten, {.status = DecisionStatus::failed, .trace = {"launch failed: x"}});
    log.flush();
    EXPECT_FALSE(fs::exists(note));
    EXPECT_EQ(stopped(log, "second").entry(unwritten)->status, DecisionStatus::failed);

    // Without history an opening under way at the stop leaves no entry behind.
    DecisionLog quiet(root / "quiet" / "log.json", 30, false, [this] { return now; });
    auto id = quiet.record(link("https://quiet.example/", now));
    quiet.flush();
    quiet.opening(id, DecisionStatus::routed, BrowserTarget{"b"}, {"line"});
    quiet.started(id);
    EXPECT_TRUE(stopped(quiet, "third", false).all().empty());
}

// The note of a link that came with a kept hand-off outlives its outcome's write: the
// hand-off may be handed over again after a stop, and the next start must know which
// of its links were opened. It goes once the hand-off is released; notes a stop left of
// hand-offs no longer kept are released at the next start.
TEST_F(DecisionLogTest, NotesOfHandedOverLinksStayUntilTheirHandOffIsReleased) {
    const auto note = fs::path(file.string() + ".opening");
    auto handedOver = [&](const std::string& url, const std::string& place) {
        auto request = link(url, now);
        request.launch = place;
        return request;
    };
    for (bool keepHistory : {true, false}) {
        SCOPED_TRACE(keepHistory ? "with history" : "without history");
        fs::remove_all(file.parent_path());
        std::set<std::string> places;
        {
            DecisionLog log(file, 30, keepHistory, [this] { return now; });
            auto a = log.record(handedOver("https://a.example/", "L1#0"));
            auto b = log.record(handedOver("https://b.example/", "L2#3"));
            auto plain = log.record(link("https://plain.example/", now));
            for (const auto& id : {a, b, plain}) {
                log.opening(id, DecisionStatus::routed, BrowserTarget{"x"}, {});
                log.started(id);
                log.update(id, {.status = DecisionStatus::routed, .target = BrowserTarget{"x"}});
            }
            log.flush();
            ASSERT_TRUE(fs::exists(note));
            EXPECT_THAT(notedLinks(note), Not(Contains("https://plain.example/")));
            if (keepHistory) {
                EXPECT_EQ(log.entry(a)->launch, "L1#0");
            }
            log.releaseLaunches({"L1"});
            EXPECT_THAT(notedLinks(note), UnorderedElementsAre("https://b.example/"));
        }
        // The next start knows the places noted, whatever the history keeps.
        {
            DecisionLog next(file, 30, keepHistory, [this] { return now; });
            EXPECT_EQ(next.earlierOpenedLinks(), std::set<std::string>{"L2#3"});
            EXPECT_EQ(DecisionLog::launchOf("L2#3"), "L2");
            next.flush();
            EXPECT_TRUE(fs::exists(note)) << "the hand-off is not released yet";
            next.releaseLaunches({"L2"});
            EXPECT_THAT(notedLinks(note), IsEmpty());
            next.flush();
            EXPECT_FALSE(fs::exists(note));
        }
        EXPECT_TRUE(DecisionLog(file, 30, keepHistory, [this] { return now; }).earlierOpenedLinks().empty());
    }
    // A link of a released hand-off opened later (from the picker) leaves no lasting note.
    fs::remove_all(file.parent_path());
    auto log = open();
    auto late = log.record(handedOver("https://late.example/", "L3#0"));
    log.releaseLaunches({"L3"});
    log.opening(late, DecisionStatus::picked, BrowserTarget{"x"}, {});
    log.update(late, {.status = DecisionStatus::picked});
    log.flush();
    EXPECT_FALSE(fs::exists(note));
}

// What a start makes of the note an earlier run left, line by line: an opening whose
// program started counts as opened; one noted before its program started does not (a
// link of a kept hand-off is left to the hand-off, its old entry cancelled so that it is
// not offered too; any other stays pending and is offered again); a cut-short line or a
// lone mark changes nothing.
TEST_F(DecisionLogTest, AStartTellsStartedOpeningsFromThoseThatNeverReachedAProgram) {
    const auto note = fs::path(file.string() + ".opening");
    const std::string handed = "0A1B2C3D-0000-4000-8000-000000000001", plain = "0A1B2C3D-0000-4000-8000-000000000002",
                      unwritten = "0A1B2C3D-0000-4000-8000-000000000003";
    auto entry = [&](const std::string& id, const std::string& url, std::optional<std::string> launch) {
        LogEntry e{*UUID::parse(id), *URL::parse(url)};
        e.receivedAt = now;
        e.launch = std::move(launch);
        return e;
    };
    const LogEntry handedEntry = entry(handed, "https://handed.example/", "L1#0");
    const LogEntry plainEntry = entry(plain, "https://plain.example/", std::nullopt);
    auto noted = [&](LogEntry e) {
        e.status = DecisionStatus::routed;
        e.target = BrowserTarget{"b"};
        e.trace = {"[rules] decided"};
        return nlohmann::json(e).dump() + "\n";
    };
    auto started = [](const std::string& id) { return R"({"started":")" + id + "\"}\n"; };
    auto spawning = [](const std::string& id) { return R"({"spawning":")" + id + "\"}\n"; };
    const auto opened = DecisionStatus::routed, pending = DecisionStatus::pending,
               cancelled = DecisionStatus::cancelled;
    struct Case {
        std::string name, note;
        std::set<std::string> openedLinks;
        std::optional<DecisionStatus> handed, plain, unwritten;  // absent: no entry
        std::string lastLine;                                    // of the changed entry's trace
    };
    const std::string cut = noted(handedEntry).substr(0, 60);
    const std::vector<Case> cases = {
        {"hand-off link, started",
         noted(handedEntry) + started(handed),
         {"L1#0"},
         opened,
         pending,
         {},
         DecisionLog::openingStoppedLine()},
        {"hand-off link, never started",
         noted(handedEntry),
         {},
         cancelled,
         pending,
         {},
         DecisionLog::handedOverAgainLine()},
        {"started, then noted again and stopped before the second start",
         noted(handedEntry) + started(handed) + noted(handedEntry),
         {},
         cancelled,
         pending,
         {},
         DecisionLog::handedOverAgainLine()},
        {"plain link, started",
         noted(plainEntry) + started(plain),
         {},
         pending,
         opened,
         {},
         DecisionLog::openingStoppedLine()},
        {"plain link, never started", noted(plainEntry), {}, pending, pending, {}, DecisionLog::offeredAgainLine()},
        // About to start when the program stopped: the browser may or may not have it.
        {"hand-off link, its start under way",
         noted(handedEntry) + spawning(handed),
         {"L1#0"},
         pending,
         pending,
         {},
         DecisionLog::mayBeOpenLine()},
        {"plain link, its start under way",
         noted(plainEntry) + spawning(plain),
         {},
         pending,
         pending,
         {},
         DecisionLog::mayBeOpenLine()},
        {"plain link never started, its entry not in the file yet",
         noted(entry(unwritten, "https://unwritten.example/", std::nullopt)),
         {},
         pending,
         pending,
         pending,
         DecisionLog::offeredAgainLine()},
        {"cut-short line, then its mark", cut + "\n" + started(handed), {}, pending, pending, {}, ""},
        {"a mark without a note", started(handed) + started(plain), {}, pending, pending, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file.parent_path());
        put("[" + nlohmann::json(handedEntry).dump() + "," + nlohmann::json(plainEntry).dump() + "]");
        std::ofstream(note) << c.note;
        auto log = open();
        EXPECT_EQ(log.earlierOpenedLinks(), c.openedLinks);
        auto statusOf = [&](const std::string& id) -> std::optional<DecisionStatus> {
            auto e = log.entry(*UUID::parse(id));
            return e ? std::optional(e->status) : std::nullopt;
        };
        EXPECT_EQ(statusOf(handed), c.handed);
        EXPECT_EQ(statusOf(plain), c.plain);
        EXPECT_EQ(statusOf(unwritten), c.unwritten);
        std::string lastLine;
        for (const auto& e : log.all())
            if (!e.trace.empty() && e.trace.back().starts_with("[restart]")) lastLine = e.trace.back();
        EXPECT_EQ(lastLine, c.lastLine);
        EXPECT_EQ(log.problems(), std::vector<std::string>{});
        const auto waiting = log.unrouted();
        EXPECT_EQ(std::any_of(waiting.begin(), waiting.end(),
                              [](const LogEntry& e) { return e.reason == DecisionLog::mayBeOpenReason(); }),
                  c.lastLine == DecisionLog::mayBeOpenLine());
    }

    // The note rewritten as openings settle keeps the mark of a hand-off's link that
    // still waits for its hand-off, so that the start after the next one knows it too.
    fs::remove_all(file.parent_path());
    put("[" + nlohmann::json(handedEntry).dump() + "," + nlohmann::json(plainEntry).dump() + "]");
    std::ofstream(note) << noted(plainEntry) + noted(handedEntry) + started(handed);
    open().flush();
    EXPECT_THAT(notedLinks(note), UnorderedElementsAre(handedEntry.url.absoluteString()));
    EXPECT_THAT(*AtomicFile::read(note), HasSubstr(started(handed)));
    EXPECT_EQ(open().earlierOpenedLinks(), std::set<std::string>{"L1#0"});
}

// What stands in the place of the note of openings and is no regular file (a pipe with a
// reader, a folder, a symbolic link to a file of the user's, a loop of links, a link to a
// pipe), at the start or put there while the log runs, is set aside as it is and named in
// the log's problems; a new note is made, the log goes on being written, what a link led
// to is never written, and the next start finds the opening. One found at the start took
// the place of the notes an earlier run left: they are lost (earlierNotesLost).
TEST_F(DecisionLogTest, WhatIsNoNoteInTheNotesPlaceIsSetAside) {
    const auto note = fs::path(file.string() + ".opening");
    const auto mine = root / "mine.txt";
    int reader = -1;
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"pipe with a reader",
         [&] {
             ASSERT_EQ(::mkfifo(note.c_str(), 0600), 0);
             reader = ::open(note.c_str(), O_RDONLY | O_NONBLOCK);
         }},
        {"folder", [&] { fs::create_directories(note / "inside"); }},
        {"link to a file of the user's", [&] { fs::create_symlink(mine, note); }},
        {"loop", [&] { fs::create_symlink(note.filename(), note); }},
        {"link to a pipe",
         [&] {
             ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
             fs::create_symlink(root / "pipe", note);
         }},
    };
    for (bool whileRunning : {false, true}) {
        for (const auto& [name, put] : cases) {
            SCOPED_TRACE(name + (whileRunning ? " while the log runs" : " at the start"));
            fs::remove_all(root.path);
            fs::create_directories(file.parent_path());
            qgtest::writeFile(mine, "my own notes\n");
            if (!whileRunning) put();
            std::optional<DecisionLog> log;
            log.emplace(file, 30, true, [this] { return now; });
            EXPECT_EQ(log->earlierNotesLost(), !whileRunning);
            auto request = link("https://opened.example/", now);
            auto earlier = log->record(link("https://earlier.example/", now));
            log->opening(earlier, DecisionStatus::routed, BrowserTarget{"b"}, {});
            if (whileRunning) {
                fs::remove(note);
                put();
            }
            const auto id = log->record(request);
            log->opening(id, DecisionStatus::routed, BrowserTarget{"b"}, {});
            log->spawning(id);
            log->started(id);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(note)));
            EXPECT_EQ(notedLinks(note),
                      (std::vector<std::string>{"https://earlier.example/", "https://opened.example/"}));
            ASSERT_EQ(log->problems().size(), 1u);
            EXPECT_THAT(log->problems()[0], HasSubstr("set aside as log.json.opening.corrupt"));
            EXPECT_TRUE(fs::exists(fs::symlink_status(fs::path(note.string() + ".corrupt"))));
            log->flush();
            EXPECT_THAT(contents(), HasSubstr("opened.example"));
            EXPECT_EQ(qgtest::readFile(mine), "my own notes\n");
            // Stopped before the outcome reached the file: the next start completes it.
            fs::create_directories(root / "copy");
            for (const auto* name : {"log.json", "log.json.opening"})
                fs::copy_file(file.parent_path() / name, root / "copy" / name);
            log.reset();
            if (reader >= 0) ::close(reader);
            reader = -1;
            const DecisionLog next(root / "copy" / "log.json", 30, true, [this] { return now; });
            ASSERT_TRUE(next.entry(id));
            EXPECT_EQ(next.entry(id)->status, DecisionStatus::routed);
            EXPECT_FALSE(next.earlierNotesLost());
        }
    }
}

// Openings and marks that the note could not take (a read-only or full disk) are written
// once it can be written again, without another change to the log: a start after that
// knows the link was opened.
TEST_F(DecisionLogTest, WhatTheOpeningsNoteCouldNotTakeIsWrittenLater) {
    const auto note = fs::path(file.string() + ".opening");
    auto log = open();
    auto request = link("https://held.example/", now);
    request.launch = "L1#0";
    const auto id = log.record(request);
    log.flush();
    blockNote(note);
    log.opening(id, DecisionStatus::routed, BrowserTarget{"b"}, {});
    log.spawning(id);
    log.started(id);
    EXPECT_THAT(log.problems(), ::testing::Contains(HasSubstr(note.string())));
    unblockNote(note);
    const auto marked = [&] {
        auto text = AtomicFile::read(note);
        return text && text->find(R"({"started":")" + id.text() + "\"}") != std::string::npos;
    };
    ASSERT_TRUE(qgtest::waitUntil(marked));
    ASSERT_TRUE(qgtest::waitUntil([&] { return log.problems().empty(); }));
    const auto text = *AtomicFile::read(note);
    EXPECT_THAT(text, HasSubstr("https:\\/\\/held.example\\/"));
    EXPECT_THAT(text, HasSubstr(R"({"spawning":")" + id.text() + "\"}"));
}

// An opening that the note cannot take (its disk is full) goes to the spare note before its
// program starts; a start after a kill finds it there and knows the link was opened, and the
// spare note goes once nothing is being opened. Where neither takes it, the problem is
// reported and the caller is told not to open the link on its own.
TEST_F(DecisionLogTest, AnOpeningTheNoteCannotTakeGoesToTheSpareNote) {
    const auto note = fs::path(file.string() + ".opening");
    const auto spare = root / "run" / "instance.opening";
    constexpr size_t limit = 64 << 10;
    // More than a file may hold in the child below: nothing can be added to it, as on a full disk.
    const std::string full = std::string(limit + 100, ' ') + "\n";
    qgtest::writeFile(note, full);
    fs::create_directories(spare.parent_path());
    // Killed right after the browser started.
    const auto openedAndKilled = [&](const std::string& url) {
        return qgtest::withFilesLimitedTo(limit, [&] {
            auto* log = new DecisionLog(
                file, 30, true, [this] { return now; }, size_t(1) << 20, spare);
            auto request = link(url, now);
            request.launch = "L1#0";
            const auto id = log->record(request);
            const bool noted = log->opening(id, DecisionStatus::routed, BrowserTarget{"b"}, {});
            log->spawning(id);
            log->started(id);
            const auto problems = log->problems();
            const bool told = problems.size() == 1 && problems[0].find(note.string()) != std::string::npos;
            return (noted ? 0 : 1) + (told ? 0 : 2);
        });
    };
    ASSERT_EQ(openedAndKilled("https://kept.example/"), 0);
    EXPECT_THAT(qgtest::readFile(spare), HasSubstr("kept.example"));
    {
        DecisionLog next(
            file, 30, true, [this] { return now; }, size_t(1) << 20, spare);
        EXPECT_EQ(next.earlierOpenedLinks(), std::set<std::string>{"L1#0"});
        const auto entries = next.all();
        ASSERT_EQ(urls(entries), std::vector<std::string>{"https://kept.example/"});
        EXPECT_EQ(entries[0].status, DecisionStatus::routed);
        EXPECT_EQ(entries[0].trace, std::vector<std::string>{DecisionLog::openingStoppedLine()});
        // Once its hand-off is out of the inbox, nothing is being opened.
        next.releaseLaunches({"L1"});
        next.flush();
        EXPECT_FALSE(fs::exists(spare));
        EXPECT_EQ(next.problems(), std::vector<std::string>{});
    }

    // Neither the note nor the spare note takes it.
    qgtest::writeFile(note, full);
    qgtest::writeFile(spare, full);
    EXPECT_EQ(openedAndKilled("https://unnoted.example/"), 1);
}

// A link of a kept hand-off whose browser never started before a stop is handed over again
// with the hand-off: it takes its cancelled entry's place, so that it has one entry, also
// after another stop.
TEST_F(DecisionLogTest, ALinkItsHandOffBringsAgainKeepsItsOneEntry) {
    auto request = link("https://handed.example/", now);
    request.launch = "L1#0";
    UUID id;
    {
        auto log = open();
        id = log.record(request);
        log.flush();
        log.opening(id, DecisionStatus::routed, BrowserTarget{"b"}, {"[rules] decided"});
        // Stopped before the browser started: the copy is what the next start finds.
        fs::copy(file.parent_path(), root / "stopped", fs::copy_options::recursive);
    }
    fs::remove_all(file.parent_path());
    fs::rename(root / "stopped", file.parent_path());
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        auto log = open();
        ASSERT_EQ(log.all().size(), 1u);
        EXPECT_EQ(log.entry(id)->status, DecisionStatus::cancelled);
        EXPECT_EQ(log.settledLinks({"L1"}), std::set<std::string>{});
        request.receivedAt = now + 5min;
        EXPECT_EQ(log.record(request), id);
        const auto entries = log.all();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].status, DecisionStatus::pending);
        EXPECT_EQ(entries[0].receivedAt, now);
        EXPECT_EQ(entries[0].trace, std::vector<std::string>{DecisionLog::handedOverAgainLine()});
        log.flush();
        // Noted again, and stopped again before the browser started.
        log.opening(id, DecisionStatus::routed, BrowserTarget{"b"}, {"[rules] decided"});
        fs::copy(file.parent_path(), root / "stopped", fs::copy_options::recursive);
        log.flush();
        fs::remove_all(file.parent_path());
        fs::rename(root / "stopped", file.parent_path());
    }
    // Opened at last: one entry, routed.
    auto log = open();
    log.settledLinks({"L1"});
    EXPECT_EQ(log.record(request), id);
    log.opening(id, DecisionStatus::routed, BrowserTarget{"b"}, {});
    log.update(id, {.status = DecisionStatus::routed, .target = BrowserTarget{"b"}});
    log.flush();
    ASSERT_EQ(log.all().size(), 1u);
    EXPECT_EQ(log.all()[0].status, DecisionStatus::routed);
    // A link of another hand-off, or one that was not cancelled to be handed over, gets an entry of its own.
    request.launch = "L2#0";
    EXPECT_NE(log.record(request), id);
    EXPECT_EQ(log.all().size(), 2u);
}

// The links of kept hand-offs that the log holds, by the latest entry of each place: a
// decided one, or one waiting to be offered again; a cancellation to hand the link over
// again is not held, a later entry is.
TEST_F(DecisionLogTest, SettledLinksOfKeptHandOffs) {
    auto log = open();
    auto logged = [&](const std::string& place, DecisionStatus status, std::vector<std::string> trace = {}) {
        auto request = link("https://" + place.substr(0, 1) + ".example/", now);
        request.launch = place;
        auto id = log.record(request);
        if (status != DecisionStatus::pending) log.update(id, {.status = status, .trace = std::move(trace)});
    };
    logged("A#0", DecisionStatus::routed);
    logged("A#1", DecisionStatus::pending);
    logged("A#2", DecisionStatus::failed);
    logged("B#0", DecisionStatus::routed);
    logged("B#0", DecisionStatus::cancelled, {DecisionLog::handedOverAgainLine()});
    logged("B#1", DecisionStatus::cancelled, {DecisionLog::handedOverAgainLine()});
    logged("B#1", DecisionStatus::picked);
    logged("C#0", DecisionStatus::routed);
    EXPECT_EQ(log.settledLinks({"A", "B", "Z"}), (std::set<std::string>{"A#0", "A#1", "A#2", "B#1"}));
    EXPECT_EQ(log.settledLinks({}), std::set<std::string>{});
}

// A note of openings that cannot be rewritten or removed is reported with the log's
// problems, and no longer once an update of it works.
TEST_F(DecisionLogTest, AFailedUpdateOfTheOpeningsNoteIsReported) {
    const auto note = fs::path(file.string() + ".opening");
    auto log = open();
    std::atomic<int> told = 0;
    log.setProblemsListener([&] { ++told; });
    auto openedFrom = [&](const std::string& launch) {
        auto request = link("https://" + launch + ".example/", now);
        request.launch = launch + "#0";
        auto id = log.record(request);
        log.opening(id, DecisionStatus::routed, BrowserTarget{"x"}, {});
        log.update(id, {.status = DecisionStatus::routed, .target = BrowserTarget{"x"}});
    };
    openedFrom("one");
    openedFrom("two");
    log.flush();
    ASSERT_TRUE(fs::exists(note));
    // A folder with something in it where the note was: it can be neither replaced nor removed.
    fs::remove(note);
    blockNote(note);
    told = 0;
    log.releaseLaunches({"one"});  // the note would be rewritten with the other link
    ASSERT_EQ(log.problems().size(), 1u);
    EXPECT_THAT(log.problems()[0], HasSubstr("could not be updated"));
    EXPECT_EQ(told, 1);
    log.releaseLaunches({"two"});  // the note would be emptied
    ASSERT_EQ(log.problems().size(), 1u);
    EXPECT_THAT(log.problems()[0], HasSubstr(note.string()));

    unblockNote(note);
    openedFrom("three");
    log.flush();
    log.releaseLaunches({"three"});
    log.flush();
    EXPECT_FALSE(fs::exists(note));
    EXPECT_EQ(log.problems(), std::vector<std::string>{});
    log.setProblemsListener({});
}

// A copy of the log kept up to date from the changes alone matches the log, and so
// does the usage the log counts as it goes.
TEST_F(DecisionLogTest, ViewsAndUsageFollowTheChanges) {
    auto log = open(7);
    LogView view;
    auto check = [&](const std::string& step) {
        SCOPED_TRACE(step);
        view.refresh(log);
        auto all = log.all();
        EXPECT_EQ(std::vector<LogEntry>(view.entries().begin(), view.entries().end()), all);
        EXPECT_EQ(log.usage(), PickerOrdering::usage(all));
    };
    check("empty");
    std::vector<UUID> ids;
    for (int i = 0; i < 6; ++i)
        ids.push_back(log.record(link("https://e.example/" + std::to_string(i), now - (6 - i) * 24h)));
    check("recorded");
    log.update(
        ids[0],
        {.status = DecisionStatus::routed, .target = BrowserTarget{"a", {}, {}, true}, .reason = "r", .trace = {"x"}});
    log.update(ids[3], {.status = DecisionStatus::picked, .target = BrowserTarget{"b"}, .reason = "picked"});
    log.update(ids[4], {.status = DecisionStatus::cancelled});
    auto gone = log.record(link("https://gone.example/", now));
    log.update(gone, {.status = DecisionStatus::routed, .target = BrowserTarget{"a"}, .reason = "r"});
    check("updated");
    EXPECT_FALSE(view.refresh(log));  // nothing new
    log.setRetention(3);              // the routed six-day-old entry goes
    check("pruned");
    for (int i = 0; i < 5000; ++i) log.record(link("https://many.example/" + std::to_string(i), now));
    check("more changes than are kept");
    log.setKeepHistory(false);
    check("history off");
    log.setKeepHistory(true);
    log.clear();
    check("cleared");
}

// A large log (here: any log, through journalFrom 0) keeps its file and appends its
// changes to the journal. A copy of both files taken while it runs stands for a stop
// without warning: a log opened on the copy has every change.
TEST_F(DecisionLogTest, JournalCarriesTheChangesOfALargeLogAcrossAStop) {
    const auto journal = fs::path(file.string() + ".journal");
    auto copy = [&](const DecisionLog& log, const std::string& name) {
        log.flush();
        const auto folder = root / name;
        fs::create_directories(folder);
        fs::copy_file(file, folder / "log.json");
        if (fs::exists(journal)) fs::copy_file(journal, folder / "log.json.journal");
        return folder / "log.json";
    };
    auto reopen = [&](const fs::path& at) {
        return DecisionLog(
            at, 7, true, [this] { return now; }, 0);
    };

    std::vector<UUID> ids;
    {
        auto first = reopen(file);
        for (int i = 0; i < 4; ++i)
            ids.push_back(first.record(link("https://e.example/" + std::to_string(i), now - (6 - i) * 24h)));
        for (int i = 0; i < 40; ++i) first.record(link("https://filler.example/" + std::to_string(i), now));
        first.flush();
        // Closed before its writer takes it, a change still ends up in the file, not in a journal.
        first.update(ids[3], {.status = DecisionStatus::ignored});
    }
    const auto written = contents();
    EXPECT_FALSE(fs::exists(journal));
    ASSERT_EQ(nlohmann::json::parse(written).size(), 44u);
    EXPECT_EQ(reopen(file).entry(ids[3])->status, DecisionStatus::ignored);

    // Opened again, the log continues that file: its changes go to the journal.
    std::optional<DecisionLog> log;
    log.emplace(
        file, 7, true, [this] { return now; }, 0);
    log->update(ids[0], {.status = DecisionStatus::routed, .target = BrowserTarget{"a"}, .reason = "r"});
    ids.push_back(log->record(link("https://e.example/new", now)));
    log->update(ids[1], {.status = DecisionStatus::cancelled});
    EXPECT_EQ(reopen(copy(*log, "changed")).all(), log->all());
    log->setRetention(5);  // the six-day-old routed entry goes
    EXPECT_EQ(contents(*log), written);
    ASSERT_TRUE(fs::exists(journal));
    EXPECT_EQ(log->lastError(), std::nullopt);
    EXPECT_EQ(log->all().size(), 44u);
    {
        auto copied = reopen(copy(*log, "stopped"));
        EXPECT_EQ(copied.all(), log->all());
        EXPECT_EQ(copied.usage(), log->usage());
        EXPECT_EQ(copied.problems(), std::vector<std::string>{});
    }

    // A damaged line is left out and reported; a last line cut short by the stop is not.
    const auto cut = copy(*log, "cut");
    const auto cutJournal = fs::path(cut.string() + ".journal");
    AtomicFile::write(cutJournal, *AtomicFile::read(cutJournal) + "{\"put\":x}\n{\"drop\":\"" + ids[2].text());
    {
        auto copied = reopen(cut);
        EXPECT_EQ(copied.all(), log->all());
        EXPECT_THAT(copied.problems(), ::testing::ElementsAre("1 damaged line of the journal of recent changes left "
                                                              "out; it was set aside as log.json.journal.corrupt"));
        EXPECT_TRUE(fs::exists(cut.string() + ".journal.corrupt"));
    }

    // A journal written for another version of the file is stale: the file alone counts, and
    // the journal is set aside with a word.
    const auto stale = copy(*log, "stale");
    auto older = nlohmann::json::parse(written);
    older.erase(older.size() - 1);
    AtomicFile::write(stale, older.dump());
    {
        auto copied = reopen(stale);
        EXPECT_EQ(copied.all().size(), 43u);
        EXPECT_EQ(copied.entry(ids[0])->status, DecisionStatus::pending);
        EXPECT_THAT(copied.problems(), ::testing::ElementsAre(HasSubstr("was not written for this log.json")));
        copied.flush();
        EXPECT_FALSE(fs::exists(stale.string() + ".journal"));
        EXPECT_TRUE(fs::exists(stale.string() + ".journal.corrupt"));
    }

    // Closing the log folds the journal into the file.
    auto expected = log->all();
    log.reset();
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(reopen(file).all(), expected);
}

// The journal is folded into the file once it has grown to a quarter of the file.
TEST_F(DecisionLogTest, JournalIsFoldedIntoTheFileWhenItGrows) {
    const auto journal = fs::path(file.string() + ".journal");
    auto log = DecisionLog(
        file, 7, true, [this] { return now; }, 0);
    for (int i = 0; i < 100; ++i) log.record(link("https://e.example/" + std::to_string(i), now));
    const auto size = contents(log).size();
    size_t largest = 0;
    bool folded = false;
    for (int i = 0; i < 200 && !folded; ++i) {
        log.record(link("https://more.example/" + std::to_string(i), now));
        log.flush();
        if (fs::exists(journal))
            largest = std::max<size_t>(largest, fs::file_size(journal));
        else
            folded = largest > 0;
    }
    EXPECT_TRUE(folded);
    EXPECT_LE(largest, size / 4 + 1024);
    EXPECT_EQ(nlohmann::json::parse(contents(log)).size(), log.size());
}

// The file loads on the log's own thread while links are recorded: they are kept and
// changed as usual, and once the file is loaded its entries come first, then this
// run's in the order they came, each once, in memory, in the file and in a log opened
// on it. A large log (journalFrom 0) keeps its file and writes this run's entries to
// the journal; a small one rewrites the file.
TEST_F(DecisionLogTest, LinksRecordedWhileTheFileLoadsFollowItsEntries) {
    for (size_t journalFrom : {size_t(1) << 20, size_t(0)}) {
        SCOPED_TRACE(journalFrom);
        fs::remove_all(file.parent_path());
        std::vector<std::string> expected;
        {
            auto log = open();
            // Enough of them for this run's entries to fit into a journal.
            for (int i = 0; i < 40; ++i) {
                expected.push_back("https://earlier.example/" + std::to_string(i));
                auto id = log.record(link(expected.back(), now - 1h));
                log.update(id, {.status = DecisionStatus::routed, .target = BrowserTarget{"b"}, .reason = "r"});
            }
            expected.push_back("https://earlier.example/waiting");
            log.record(link(expected.back(), now - 1h));
        }
        const auto before = contents();

        // The loading thread waits in the clock until the links below are recorded.
        const auto testThread = std::this_thread::get_id();
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        DecisionLog log(
            file, 30, true,
            [&, released] {
                if (std::this_thread::get_id() != testThread) released.wait();
                return now;
            },
            journalFrom);
        auto routed = log.record(link("https://new.example/routed", now));
        auto waiting = log.record(link("https://new.example/waiting", now));
        auto opening = log.record(link("https://new.example/opening", now));
        log.update(waiting, {.status = DecisionStatus::pending, .trace = {"[picker] shown"}});
        log.update(routed, {.status = DecisionStatus::routed, .target = BrowserTarget{"c"}, .reason = "rule “R”"});
        // Being opened as the file loads: noted beside the earlier run's notes, not taken for one of them.
        log.opening(opening, DecisionStatus::routed, BrowserTarget{"c"}, {"[rules] decided (0.1 ms)"});
        log.started(opening);
        EXPECT_FALSE(log.isLoaded());
        ASSERT_TRUE(log.entry(routed));  // this run's entries are there already
        EXPECT_EQ(log.entry(routed)->status, DecisionStatus::routed);
        EXPECT_EQ(contents(), before);  // nothing is written before the file is loaded
        release.set_value();

        expected.insert(expected.end(),
                        {"https://new.example/routed", "https://new.example/waiting", "https://new.example/opening"});
        std::reverse(expected.begin(), expected.end());  // all() is newest first
        EXPECT_EQ(urls(log.all()), expected);
        EXPECT_EQ(log.entry(opening)->status, DecisionStatus::pending);
        EXPECT_EQ(urls(log.unrouted()),
                  (std::vector<std::string>{"https://earlier.example/waiting", "https://new.example/waiting",
                                            "https://new.example/opening"}));
        EXPECT_EQ(log.usage(), PickerOrdering::usage(log.all()));
        log.flush();
        EXPECT_EQ(log.problems(), std::vector<std::string>{});
        // Large: the file as it was, this run's entries in the journal. Small: a new file.
        EXPECT_EQ(contents() == before, journalFrom == 0);
        EXPECT_EQ(fs::exists(fs::path(file.string() + ".journal")), journalFrom == 0);
        auto reopened = DecisionLog(
            root / "data" / "log.json", 30, true, [this] { return now; }, journalFrom);
        auto all = log.all();
        // The opening under way is completed in the log opened meanwhile, once.
        all[0].status = DecisionStatus::routed;
        all[0].target = BrowserTarget{"c"};
        all[0].trace = {"[rules] decided (0.1 ms)", DecisionLog::openingStoppedLine()};
        EXPECT_EQ(reopened.all(), all);
    }
}

// A program that ends while the file loads stops the load and writes nothing of a log it
// read only in part: the file and its journal stay as they were, this run's links are
// only in memory (a call that waits for the load returns without it), and the openings
// noted meanwhile stay in the note, so the next start completes them from it.
TEST_F(DecisionLogTest, AStoppedLoadLeavesTheFileForTheNextStart) {
    {
        auto log = open();
        for (int i = 0; i < 40; ++i) log.record(link("https://earlier.example/" + std::to_string(i), now - 1h));
    }
    const auto before = contents();

    // The loading thread waits in the clock until the load is asked to stop.
    const auto testThread = std::this_thread::get_id();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    UUID opened;
    {
        DecisionLog log(
            file, 30, true,
            [&, released] {
                if (std::this_thread::get_id() != testThread) released.wait();
                return now;
            },
            0);
        auto request = link("https://new.example/opened", now);
        request.launch = "K#0";
        opened = log.record(request);
        auto other = link("https://new.example/ignored", now);
        other.launch = "K#1";
        log.update(log.record(other), {.status = DecisionStatus::ignored});
        log.opening(opened, DecisionStatus::routed, BrowserTarget{"c"}, {});
        log.started(opened);
        log.update(opened, {.status = DecisionStatus::routed, .target = BrowserTarget{"c"}});
        log.stopLoading();
        release.set_value();
        log.flush();
        EXPECT_FALSE(log.isLoaded());
        EXPECT_EQ(log.size(), 2u);
        EXPECT_FALSE(log.entry(UUID::random()));
    }
    EXPECT_EQ(contents(), before);
    EXPECT_FALSE(fs::exists(file.string() + ".journal"));
    EXPECT_EQ(notedLinks(fs::path(file.string() + ".opening")), std::vector<std::string>{"https://new.example/opened"});

    // The link opened is logged once, from the note; the other comes again with its hand-off,
    // which the inbox keeps.
    auto log = open();
    EXPECT_EQ(log.size(), 41u);
    ASSERT_TRUE(log.entry(opened));
    EXPECT_EQ(log.entry(opened)->status, DecisionStatus::routed);
    EXPECT_EQ(log.earlierOpenedLinks(), std::set<std::string>{"K#0"});
}

// The file is read a piece at a time: entries whose texts hold brackets, commas,
// quotes and escapes, across the pieces' edges, read back as they were written.
TEST_F(DecisionLogTest, ALargeLogReadsBackWhole) {
    {
        auto log = open();
        for (int i = 0; i < 400; ++i) {
            auto id = log.record(link("https://a.example/" + std::to_string(i) + "?q=%5D,%7B%22", now));
            log.update(id, {.status = DecisionStatus::routed,
                            .target = BrowserTarget{"b"},
                            .reason = "rule “a\\\"],{}”",
                            .trace = {std::string(200 + i, i % 2 ? ']' : '"'), "\\", "[x] {y}, \"z\""}});
        }
    }
    ASSERT_GT(fs::file_size(file), 3u * 65536);
    auto expected = nlohmann::json::parse(contents());
    auto log = open();
    EXPECT_EQ(log.size(), 400u);
    EXPECT_EQ(log.problems(), std::vector<std::string>{});
    log.record(link("https://b.example/", now));
    auto written = nlohmann::json::parse(contents(log));
    written.erase(written.size() - 1);
    EXPECT_EQ(written, expected);
}

// A journal line is never longer than a bound: an entry too large for one is written
// into the file instead, and a longer line found in a journal is left out as damaged.
TEST_F(DecisionLogTest, JournalLinesAreBounded) {
    const auto journal = fs::path(file.string() + ".journal");
    auto reopen = [&] {
        return DecisionLog(
            file, 30, true, [this] { return now; }, 0);
    };
    {
        auto log = reopen();
        for (int i = 0; i < 10; ++i) log.record(link("https://a.example/" + std::to_string(i), now));
    }
    const std::string huge = "https://huge.example/?q=" + std::string(300 << 10, 'x');
    {
        auto log = reopen();
        auto id = log.record(link(huge, now));
        log.flush();
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_THAT(contents(), HasSubstr(id.text()));
        log.record(link("https://small.example/", now));
        log.flush();
        EXPECT_TRUE(fs::exists(journal));  // small changes go to the journal again
        EXPECT_LT(fs::file_size(journal), 4096u);
    }
    // A journal with a line past the bound, then one within it: the first is left out.
    const auto copy = root / "copy" / "log.json";
    {
        auto log = reopen();
        EXPECT_EQ(log.size(), 12u);
        log.record(link("https://journaled.example/", now));
        log.flush();
        ASSERT_TRUE(fs::exists(journal));
        fs::create_directories(copy.parent_path());
        fs::copy_file(file, copy);
        fs::copy_file(journal, copy.string() + ".journal");
    }
    auto line = [](const std::string& url) {
        nlohmann::json entry = LogEntry{UUID::random(), *URL::parse(url), {}, {}, t0};
        return nlohmann::json{{"put", entry}}.dump() + "\n";
    };
    std::ofstream(copy.string() + ".journal", std::ios::app) << line(huge + "/again") << line("https://after.example/");
    DecisionLog log(
        copy, 30, true, [this] { return now; }, 0);
    EXPECT_EQ(log.size(), 14u);
    EXPECT_EQ(urls(log.recent(2)), (std::vector<std::string>{"https://after.example/", "https://journaled.example/"}));
    EXPECT_THAT(log.problems(), ::testing::ElementsAre(HasSubstr("1 damaged line of the journal of recent changes left "
                                                                 "out; it was set aside as")));
}

TEST(LogEntry, RuleNameAndDecidedByRule) {
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> names = {
        {"rule “Docs”", "Docs"},
        {"rule “a “b” c”", "a “b” c"},
        {"rule “”", std::nullopt},
        {"rule “Docs", std::nullopt},
        {"signed in to example.com", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [reason, name] : names) EXPECT_EQ(LogEntry::ruleName(reason), name) << reason.value_or("-");

    LogEntry e{UUID::random(), *URL::parse("https://a/")};
    e.status = DecisionStatus::routed;
    EXPECT_FALSE(e.wasDecidedByRule());
    e.reason = "rule “Docs”";
    EXPECT_TRUE(e.wasDecidedByRule());
    e.status = DecisionStatus::picked;
    EXPECT_FALSE(e.wasDecidedByRule());
    e.status = DecisionStatus::ignored;
    e.reason = std::nullopt;
    e.ruleID = "R";
    EXPECT_TRUE(e.wasDecidedByRule());
}

TEST(LogEntry, DecidingRule) {
    auto rule = [](std::string id, std::string name) {
        return Rule(std::move(id), std::move(name), true, Matcher::host("a"), RuleAction(RuleActionKind::ignore()));
    };
    RuleSet rules({rule("R1", "Docs"), rule("R2", "Twice"), rule("R3", "Twice")});
    struct Case {
        DecisionStatus status;
        std::optional<std::string> reason, ruleID, expected;
    };
    const std::vector<Case> cases = {
        {DecisionStatus::routed, "rule “Docs”", "R2", "R2"},
        {DecisionStatus::ignored, std::nullopt, "R1", "R1"},
        {DecisionStatus::routed, "rule “Docs”", "gone", std::nullopt},  // no fall-back to the name
        {DecisionStatus::routed, "rule “Docs”", std::nullopt, "R1"},
        {DecisionStatus::routed, "rule “Twice”", std::nullopt, std::nullopt},
        {DecisionStatus::routed, "rule “Nobody”", std::nullopt, std::nullopt},
        {DecisionStatus::picked, "rule “Docs”", "R1", std::nullopt},
        {DecisionStatus::routed, "signed in to a", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        LogEntry e{UUID::random(), *URL::parse("https://a/")};
        e.status = c.status;
        e.reason = c.reason;
        e.ruleID = c.ruleID;
        auto found = e.decidingRule(rules);
        EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, c.expected)
            << c.reason.value_or("-") << " " << c.ruleID.value_or("-");
    }
}
