#include "Index/IndexRefresher.hpp"
#include "support/Files.hpp"
#include "support/ManualTimers.hpp"
#include "support/Wait.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

using namespace qg;
using namespace qgtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;
using std::chrono::seconds;

namespace {

// Watchers the test fires by hand; it remembers the folders it was given.
struct FakeWatchers {
    struct Watcher : DirectoryWatcher {
        std::vector<fs::path> folders;
        const std::vector<fs::path>& paths() const override { return folders; }
    };
    std::vector<DirectoryWatcher::OnChange> callbacks;
    std::vector<std::vector<fs::path>> given;
    DirectoryWatcher::Factory factory() {
        return [this](const std::vector<fs::path>& folders, DirectoryWatcher::OnChange onChange) {
            given.push_back(folders);
            callbacks.push_back(std::move(onChange));
            auto watcher = std::make_unique<Watcher>();
            watcher->folders = folders;
            return watcher;
        };
    }
    void fire(size_t which = 0) { callbacks.at(which)("/changed"); }
};

struct RefresherFixture {
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    FakeWatchers watchers;
    std::vector<double> rebuilds;  // seconds of the manual clock
    IndexRefresher refresher{seconds(5), seconds(1800), [this] { rebuilds.push_back(timers->seconds()); }, timers,
                             watchers.factory()};
};

}  // namespace

TEST(IndexRefresher, BurstOfChangesGivesOneRebuildAfterTheQuietTime) {
    TempDir dir;
    RefresherFixture f;
    f.refresher.start({dir.path});
    f.watchers.fire();
    f.timers->advance(seconds(1));
    f.watchers.fire();
    f.timers->advance(seconds(1));
    f.watchers.fire();
    f.timers->advance(seconds(4));
    EXPECT_THAT(f.rebuilds, IsEmpty());
    f.timers->advance(seconds(10));
    EXPECT_THAT(f.rebuilds, ElementsAre(7.0));
    // A poke during the period schedules its own rebuild; the period goes on.
    f.timers->advance(seconds(1800 - 16));
    EXPECT_THAT(f.rebuilds, ElementsAre(7.0, 1800.0));
    f.refresher.poke();
    f.timers->advance(seconds(1800));
    EXPECT_THAT(f.rebuilds, ElementsAre(7.0, 1800.0, 1805.0, 3600.0));
}

TEST(IndexRefresher, WatchesOnlyFoldersThatExistAndKeepsThePeriodWithoutAny) {
    TempDir dir;
    fs::create_directories(dir / "b");
    RefresherFixture f;
    f.refresher.start({dir / "a", dir / "b", dir / "c"});
    EXPECT_THAT(f.watchers.given, ElementsAre(ElementsAre(dir / "b")));
    f.refresher.start({dir / "a"});
    EXPECT_EQ(f.watchers.given.size(), 1u) << "no watcher without folders";
    EXPECT_THAT(f.refresher.watched(), IsEmpty());
    f.timers->advance(seconds(1799));
    EXPECT_THAT(f.rebuilds, IsEmpty());
    f.timers->advance(seconds(1));
    EXPECT_THAT(f.rebuilds, ElementsAre(1800.0));
}

TEST(IndexRefresher, StopAndRestartEndTheEarlierRun) {
    TempDir dir;
    RefresherFixture f;
    f.refresher.start({dir.path});
    f.watchers.fire();
    f.refresher.start({dir.path});
    // The first watcher's late report and its pending rebuild are gone.
    f.watchers.fire(0);
    f.timers->advance(seconds(10));
    EXPECT_THAT(f.rebuilds, IsEmpty());
    f.watchers.fire(1);
    f.refresher.stop();
    f.watchers.fire(1);
    f.refresher.poke();
    f.timers->advance(seconds(4000));
    EXPECT_THAT(f.rebuilds, IsEmpty());
}

TEST(IndexRefresher, RealFolderChangesReachTheRefresherUnwatchedOnesDoNot) {
    TempDir dir;
    fs::create_directories(dir / "watched");
    fs::create_directories(dir / "elsewhere");
    auto timers = std::make_shared<ManualTimers>();
    std::atomic<int> rebuilds = 0;
    std::mutex mutex;
    std::vector<fs::path> reported;
    // The system watcher, with each report recorded once the refresher has taken it, so a recorded
    // report already has its rebuild scheduled.
    auto recording = [&](const std::vector<fs::path>& folders, DirectoryWatcher::OnChange onChange) {
        return DirectoryWatcher::system(folders, [&, onChange](const fs::path& folder) {
            onChange(folder);
            std::lock_guard lock(mutex);
            reported.push_back(folder);
        });
    };
    IndexRefresher refresher(
        seconds(5), seconds(1800), [&] { ++rebuilds; }, timers, recording);
    refresher.start({dir / "watched"});
    EXPECT_THAT(refresher.watched(), ElementsAre(fs::canonical(dir / "watched")));
    // Events come in order: a change elsewhere would be reported before the one watched.
    // That one is a file moved in, a single event and so a single report: a file written in
    // place gives several (created, written, closed), which the watcher may read in more
    // than one batch, and a report after the first would move the rebuild while the clock
    // is advanced.
    writeFile(dir / "elsewhere" / "Cookies", "x");
    writeFile(dir / "Cookies", "x");
    fs::rename(dir / "Cookies", dir / "watched" / "Cookies");
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return !reported.empty();
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(reported.front(), fs::canonical(dir / "watched"));
    }
    timers->advance(seconds(5));
    EXPECT_EQ(rebuilds, 1);
    refresher.stop();
    writeFile(dir / "watched" / "History", "x");
    timers->advance(seconds(10));
    EXPECT_EQ(rebuilds, 1);
}

TEST(ThreadTimers, RunsDueJobsInOrderAndDropsCancelledOnes) {
    std::mutex mutex;
    std::vector<int> ran;
    auto record = [&](int n) {
        return [&, n] {
            std::lock_guard lock(mutex);
            ran.push_back(n);
        };
    };
    std::promise<void> go;
    {
        ThreadTimers timers;
        const auto now = timers.now();
        // The first job holds the timers' thread until everything else is scheduled and the
        // cancelled job, due before the last one, is cancelled: it cannot have begun.
        timers.schedule(now, [&, held = go.get_future().share()] {
            held.wait();
            record(1)();
        });
        timers.schedule(now + std::chrono::milliseconds(2), record(3));
        const auto dropped = timers.schedule(now + std::chrono::milliseconds(1), record(9));
        timers.schedule(now, record(2));                          // due with the first, scheduled after it
        timers.schedule(now + std::chrono::hours(1), record(4));  // never due; ends with the timers
        timers.cancel(dropped);
        go.set_value();
        ASSERT_TRUE(waitUntil([&] {
            std::lock_guard lock(mutex);
            return ran.size() >= 3;
        }));
    }
    EXPECT_THAT(ran, ElementsAre(1, 2, 3));
}
