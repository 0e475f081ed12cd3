#include "Routing/LogWriter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace qg {
namespace {

using namespace std::chrono_literals;

// A link's removal from the inbox waits for the log behind: the change that follows
// within the pause is written in the same round, where a hurried wait writes at once.
TEST(LogWriter, AWaitBehindLeavesThePauseForTheChangesThatFollow) {
    std::mutex mutex;
    std::atomic<int> rounds = 0;
    std::atomic<bool> slow = true;
    LogWriter writer(mutex);
    writer.start({[] {}, [] { return false; },
                  [&](std::unique_lock<std::mutex>&) {
                      // The first write is slow, so the pauses after it are the longest (a second).
                      if (slow.exchange(false)) std::this_thread::sleep_for(150ms);
                      ++rounds;
                      return LogWriter::Round{150ms, false};
                  },
                  [] {}, std::filesystem::temp_directory_path()});
    {
        std::unique_lock lock(mutex);
        writer.request();
        writer.waitWritten(lock);
    }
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

}  // namespace
}  // namespace qg
