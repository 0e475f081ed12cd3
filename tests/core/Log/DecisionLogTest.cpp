#include "Log/DecisionLog.hpp"
#include "Log/LogView.hpp"
#include "Support/AtomicFile.hpp"
#include "support/DecisionLogFixture.hpp"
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
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using qgtest::t0;
using DecisionLogTest = qgtest::DecisionLogFixture;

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

// A round that waits for the outcome of a link being opened (past its pause) writes the
// entry with its outcome, also after a burst of links whose outcomes came during a pause.
// (That the outcome ends the wait at once is LogWriter's test, counted in rounds.)
TEST_F(DecisionLogTest, TheOutcomeOfALinkBeingOpenedIsWrittenWithItsEntry) {
    auto log = open();
    log.flush();
    for (int i = 0; i < 3; ++i) {
        auto burst = log.record(link("https://burst.example/" + std::to_string(i), now));
        log.opening(burst, DecisionStatus::routed, BrowserTarget{"b"}, {});
        log.update(burst, {.status = DecisionStatus::routed, .target = BrowserTarget{"b"}});
    }
    log.flushBehind();
    auto id = log.record(link("https://opened.example/", now));
    log.opening(id, DecisionStatus::routed, BrowserTarget{"b"}, {});
    // Past the pause: the round waits for the outcome (two seconds at most).
    std::this_thread::sleep_for(600ms);
    log.update(id, {.status = DecisionStatus::routed, .target = BrowserTarget{"b"}});
    log.flushBehind();
    const auto text = contents();
    const auto at = text.find("opened.example");
    ASSERT_NE(at, std::string::npos);
    EXPECT_THAT(text.substr(text.rfind("{\"id\"", at), at - text.rfind("{\"id\"", at)),
                HasSubstr("\"status\":\"routed\""));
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
