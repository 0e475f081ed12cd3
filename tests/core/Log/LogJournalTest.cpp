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
using ::testing::HasSubstr;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using qgtest::t0;
using LogJournalTest = qgtest::DecisionLogFixture;

// A large log (here: any log, through journalFrom 0) keeps its file and appends its
// changes to the journal. A copy of both files taken while it runs stands for a stop
// without warning: a log opened on the copy has every change.
TEST_F(LogJournalTest, JournalCarriesTheChangesOfALargeLogAcrossAStop) {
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
TEST_F(LogJournalTest, JournalIsFoldedIntoTheFileWhenItGrows) {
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

// A journal line is never longer than a bound: an entry too large for one is written
// into the file instead, and a longer line found in a journal is left out as damaged.
TEST_F(LogJournalTest, JournalLinesAreBounded) {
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
