#include "Log/LogWriter.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace qg {
namespace {

using namespace std::chrono_literals;

// Work that only counts its rounds, each taking `took`; `opening` says whether a link is
// being opened.
LogWriter::Work countedRounds(std::atomic<int>& rounds,
                              std::optional<std::chrono::steady_clock::duration> took = std::nullopt,
                              std::function<bool()> opening = {}) {
    return {[] {},
            [] { return false; },
            std::move(opening),
            [&rounds, took](std::unique_lock<std::mutex>&) {
                ++rounds;
                return LogWriter::Round{took, false};
            },
            [] {},
            std::filesystem::temp_directory_path()};
}

// A change written at once, as by someone who waits for the file.
void writeNow(LogWriter& writer, std::mutex& mutex) {
    std::unique_lock lock(mutex);
    writer.request();
    writer.waitWritten(lock);
}

// A link's removal from the inbox waits for the log behind: the change that follows
// within the pause is written in the same round, where a hurried wait writes at once.
TEST(LogWriter, AWaitBehindLeavesThePauseForTheChangesThatFollow) {
    std::mutex mutex;
    std::atomic<int> rounds = 0;
    std::atomic<bool> slow = true;
    LogWriter writer(mutex);
    writer.start({[] {},
                  [] { return false; },
                  {},
                  [&](std::unique_lock<std::mutex>&) {
                      // The first write is slow, so the pauses after it are the longest (a second).
                      if (slow.exchange(false)) std::this_thread::sleep_for(150ms);
                      ++rounds;
                      return LogWriter::Round{150ms, false};
                  },
                  [] {},
                  std::filesystem::temp_directory_path()});
    writeNow(writer, mutex);
    ASSERT_EQ(rounds, 1);

    std::thread behind([&] {
        std::unique_lock lock(mutex);
        writer.request();
        writer.waitWrittenBehind(lock);
    });
    std::this_thread::sleep_for(100ms);
    {
        std::lock_guard lock(mutex);
        writer.request();
    }
    behind.join();
    {
        std::unique_lock lock(mutex);
        writer.waitWrittenBehind(lock);
    }
    EXPECT_EQ(rounds, 2) << "the change that came during the pause was written apart";
    writer.stop();
}

// What waits for the log behind without a thread of its own: an action runs on the writer
// after the round that writes its changes, at once when they are written already, and
// before the writer ends when it stops.
TEST(LogWriter, AnActionRunsOnTheWriterOnceItsChangesAreWritten) {
    std::mutex mutex;
    std::atomic<int> rounds = 0;
    LogWriter writer(mutex);
    writer.start(countedRounds(rounds));
    struct Ran {
        uint64_t written;
        int rounds;
        std::thread::id thread;
    };
    auto queue = [&](bool change) {
        auto ran = std::make_shared<std::promise<Ran>>();
        std::lock_guard lock(mutex);
        if (change) writer.request();
        writer.after(writer.requested(), [&rounds, ran](uint64_t written) {
            ran->set_value({written, rounds.load(), std::this_thread::get_id()});
        });
        return ran->get_future();
    };

    auto first = queue(true);
    ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
    const Ran ran = first.get();
    EXPECT_EQ(ran.written, 1u);
    EXPECT_EQ(ran.rounds, 1);
    EXPECT_NE(ran.thread, std::this_thread::get_id());

    auto written = queue(false);
    ASSERT_EQ(written.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(written.get().rounds, 1) << "an action whose changes are written waits for no round";

    auto last = queue(true);
    writer.stop();
    ASSERT_EQ(last.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(last.get().rounds, 2);
}

// A link's entry and its outcome share a write, also when the outcome comes after the
// pause (its browser's start is watched for a while): the round waits for it, at most two
// seconds more, and a hurried wait does not.
TEST(LogWriter, ARoundWaitsForTheOutcomeOfALinkBeingOpened) {
    std::mutex mutex;
    std::atomic<int> rounds = 0;
    bool opening = false;  // guarded by `mutex`
    LogWriter writer(mutex);
    writer.start(countedRounds(rounds, 1ms, [&] { return opening; }));
    // The entry, and its link being opened; its outcome 600 ms later, well after the pause.
    {
        std::lock_guard lock(mutex);
        opening = true;
        writer.request();
    }
    std::this_thread::sleep_for(600ms);
    {
        std::lock_guard lock(mutex);
        opening = false;
        writer.request();
        writer.wake();
    }
    {
        std::unique_lock lock(mutex);
        writer.waitWrittenBehind(lock);
    }
    EXPECT_EQ(rounds, 1) << "the entry was written before its outcome";

    // An outcome that never comes holds the round for two seconds at most.
    const auto begun = std::chrono::steady_clock::now();
    {
        std::unique_lock lock(mutex);
        opening = true;
        writer.request();
        writer.waitWrittenBehind(lock);
    }
    EXPECT_EQ(rounds, 2);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 4s);
    // Someone waiting for the file does not wait for it.
    writeNow(writer, mutex);
    EXPECT_EQ(rounds, 3);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);
    {
        std::lock_guard lock(mutex);
        opening = false;
    }
    writer.stop();
}

// Context switches of the writer's thread (others, such as a sanitizer's, wake on their own).
long writerSwitches() {
    long total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream name(task.path() / "comm");
        std::string comm;
        if (!std::getline(name, comm) || comm != "qg-log") continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("voluntary_ctxt_switches:")) total += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

// Outcomes of links that come while the writer pauses are no reason to wake it: it looks
// for them only once its pause is over.
TEST(LogWriter, OutcomesDoNotWakeTheWriterDuringItsPause) {
    std::mutex mutex;
    std::atomic<int> rounds = 0;
    LogWriter writer(mutex);
    writer.start(countedRounds(rounds, 1ms, [] { return false; }));
    {
        std::lock_guard lock(mutex);
        writer.request();
    }
    std::this_thread::sleep_for(20ms);  // the writer is in its pause of 250 ms
    const long before = writerSwitches();
    for (int i = 0; i < 40; ++i) {
        {
            std::lock_guard lock(mutex);
            writer.wake();
        }
        std::this_thread::sleep_for(2ms);
    }
    const long woken = writerSwitches() - before;
    EXPECT_EQ(rounds, 0);
    EXPECT_LT(woken, 10) << "each outcome woke the pausing writer";
    writer.stop();
    EXPECT_EQ(rounds, 1);
}

// The changes of a link being opened wait for its outcome, which begins their pause again:
// the writer sleeps through the pause's first end, and a change that follows the outcome
// shares its round.
TEST(LogWriter, APauseALinkIsOpenedInBeginsAgainWithItsOutcome) {
    std::mutex mutex;
    std::atomic<int> rounds = 0;
    bool opening = false;  // guarded by `mutex`
    LogWriter writer(mutex);
    writer.start(countedRounds(rounds, 150ms, [&] { return opening; }));  // pauses of a second after the first round
    writeNow(writer, mutex);
    const auto begun = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mutex);
        writer.request();  // the link's entry
        opening = true;
        writer.wake();
    }
    std::this_thread::sleep_for(50ms);
    const long before = writerSwitches();
    std::this_thread::sleep_until(begun + 1300ms);  // past the pause's first end
    EXPECT_EQ(writerSwitches(), before) << "the writer woke while the link was being opened";
    EXPECT_EQ(rounds, 1);
    {
        std::lock_guard lock(mutex);
        opening = false;
        writer.request();  // the outcome
        writer.wake();
    }
    std::this_thread::sleep_for(50ms);
    {
        std::unique_lock lock(mutex);
        writer.request();  // the next link's entry
        writer.waitWrittenBehind(lock);
    }
    EXPECT_EQ(rounds, 2) << "the outcome was written at once, not with the change that followed it";
    writer.stop();
}

// An action that wakes the writer runs at once; the changes still in their pause wait for its end.
TEST(LogWriter, AnActionLeavesTheChangesInTheirPause) {
    std::mutex mutex;
    std::atomic<int> rounds = 0;
    LogWriter writer(mutex);
    writer.start(countedRounds(rounds, 150ms));  // pauses of a second after the first round
    writeNow(writer, mutex);
    auto ran = std::make_shared<std::promise<void>>();
    {
        std::lock_guard lock(mutex);
        writer.request();
        writer.after(1, [ran](uint64_t) { ran->set_value(); });  // written already
    }
    ASSERT_EQ(ran->get_future().wait_for(5s), std::future_status::ready);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(rounds, 1) << "the action's wake wrote the changes before their pause ended";
    {
        std::unique_lock lock(mutex);
        writer.waitWrittenBehind(lock);
    }
    EXPECT_EQ(rounds, 2);
    writer.stop();
}

// A change wakes no one: the idle writer sleeps until the end of its pause, when it writes.
// Someone who waits for the file still has it written at once.
TEST(LogWriter, AChangeWakesTheWriterOnlyWhenItsPauseEnds) {
    std::mutex mutex;
    std::atomic<int> rounds = 0;
    LogWriter writer(mutex);
    writer.start(countedRounds(rounds, 1ms));
    // A first round: the writer then waits for the next change.
    writeNow(writer, mutex);
    std::this_thread::sleep_for(20ms);
    const long before = writerSwitches();
    {
        std::lock_guard lock(mutex);
        writer.request();
    }
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(writerSwitches(), before) << "the change woke the writer before its pause ended";
    EXPECT_EQ(rounds, 1);
    {
        std::unique_lock lock(mutex);
        writer.waitWrittenBehind(lock);
    }
    EXPECT_EQ(rounds, 2);

    {
        std::unique_lock lock(mutex);
        writer.request();
        writer.waitWritten(lock);
        EXPECT_EQ(rounds, 3) << "a wait for the file was held up";
    }
    writer.stop();
}

}  // namespace
}  // namespace qg
