#include "Support/SerialWorker.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace qg;
using namespace std::chrono_literals;

namespace {

struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int ends[2];
        if (::pipe(ends) == 0) read = ends[0], write = ends[1];
    }
    ~Pipe() {
        ::close(read);
        ::close(write);
    }
    void fill() const { (void)!::write(write, "x", 1); }
};

}  // namespace

// Tasks run one at a time in the order they were posted, a task that throws included,
// and waitForDone returns once those posted before it have run.
TEST(SerialWorker, TasksRunInTheirOrderAndAThrowStopsNothing) {
    SerialWorker worker("test-order");
    std::vector<int> ran;  // touched by the worker's thread only until waitForDone
    std::atomic<int> running{0}, overlapped{0};
    for (int i = 0; i < 300; ++i) {
        worker.post([&, i] {
            if (running.fetch_add(1) != 0) ++overlapped;
            if (i % 7 == 3) std::this_thread::sleep_for(50us);
            ran.push_back(i);
            running.fetch_sub(1);
            if (i == 100) throw std::runtime_error("a task failed on purpose");
        });
    }
    worker.waitForDone();
    ASSERT_EQ(ran.size(), 300u);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(ran[static_cast<size_t>(i)], i);
    EXPECT_EQ(overlapped.load(), 0);
}

// A descriptor's action runs once it is readable or at its deadline, whichever comes
// first, on the worker's thread; meanwhile the worker goes on with its tasks.
TEST(SerialWorker, AnActionWaitsForItsDescriptorOrDeadlineWithoutHoldingTasks) {
    SerialWorker worker("test-ready");
    Pipe readable, silent;
    ASSERT_GE(readable.read, 0);
    ASSERT_GE(silent.read, 0);
    std::promise<std::thread::id> onReadable, atDeadline;
    const auto handed = SerialWorker::Clock::now();
    std::thread::id workerThread;
    // Handed over by one of its own tasks, as the router does with the browsers it starts.
    worker.post([&] {
        workerThread = std::this_thread::get_id();
        worker.whenReady(readable.read, handed + 60s, [&] { onReadable.set_value(std::this_thread::get_id()); });
    });
    worker.whenReady(silent.read, handed + 200ms, [&] { atDeadline.set_value(std::this_thread::get_id()); });
    auto readableDone = onReadable.get_future();
    auto deadlineDone = atDeadline.get_future();

    std::promise<void> task;
    worker.post([&] { task.set_value(); });
    EXPECT_EQ(task.get_future().wait_for(10s), std::future_status::ready) << "a waiting action held the tasks";
    EXPECT_EQ(readableDone.wait_for(50ms), std::future_status::timeout) << "ran before its descriptor was readable";

    readable.fill();
    ASSERT_EQ(readableDone.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(readableDone.get(), workerThread);
    ASSERT_EQ(deadlineDone.wait_for(10s), std::future_status::ready);
    EXPECT_GE(SerialWorker::Clock::now() - handed, 200ms) << "ran before its deadline";
    EXPECT_EQ(deadlineDone.get(), workerThread);
}

// What waits is not dropped: waitForDone and the destructor return once every action
// handed over has run (its deadline come).
TEST(SerialWorker, WaitingActionsRunBeforeTheWorkerEnds) {
    Pipe silent;
    std::atomic<int> ran{0};
    {
        SerialWorker worker("test-end");
        worker.whenReady(silent.read, SerialWorker::Clock::now() + 100ms, [&] { ++ran; });
        worker.waitForDone();
        EXPECT_EQ(ran.load(), 1);
        worker.whenReady(silent.read, SerialWorker::Clock::now() + 100ms, [&] { ++ran; });
        worker.post([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 3);
}
