#include "Log/DecisionLog.hpp"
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
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;
namespace fs = std::filesystem;
using OpeningNotesTest = qgtest::DecisionLogFixture;

// The note of an opening under way: it completes the entry at the next start when
// the outcome never reached the file, and goes once it has.
TEST_F(OpeningNotesTest, OpeningsUnderWayAreCompletedAtTheNextStart) {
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
TEST_F(OpeningNotesTest, NotesOfHandedOverLinksStayUntilTheirHandOffIsReleased) {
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
TEST_F(OpeningNotesTest, AStartTellsStartedOpeningsFromThoseThatNeverReachedAProgram) {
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
TEST_F(OpeningNotesTest, WhatIsNoNoteInTheNotesPlaceIsSetAside) {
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
TEST_F(OpeningNotesTest, WhatTheOpeningsNoteCouldNotTakeIsWrittenLater) {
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
TEST_F(OpeningNotesTest, AnOpeningTheNoteCannotTakeGoesToTheSpareNote) {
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

// A note of openings that cannot be rewritten or removed is reported with the log's
// problems, and no longer once an update of it works.
TEST_F(OpeningNotesTest, AFailedUpdateOfTheOpeningsNoteIsReported) {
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
