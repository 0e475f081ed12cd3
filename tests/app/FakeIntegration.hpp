#pragma once

#include "StandIns.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qgtest {

// A desktop that makes QuillGate the default browser when asked, counting the requests;
// while `holding` is set the request waits, as slow desktop helpers make it.
class FakeIntegration : public StandInIntegration {
  public:
    std::atomic<bool> isDefault{false};
    std::atomic<bool> holding{false};
    std::atomic<int> makeDefaultCalls{0};
    std::atomic<int> statusReads{0};
    bool isDefaultBrowser() override {
        ++statusReads;
        return isDefault;
    }
    void makeDefaultBrowser() override {
        ++makeDefaultCalls;
        while (holding) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        isDefault = true;
    }
};

// A desktop whose status reads block until let go, answering what `answer` holds when let go.
class GatedIntegration : public StandInIntegration {
  public:
    bool isDefaultBrowser() override {
        std::unique_lock lock(mutex_);
        ++started_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_ || released_ >= started_; });
        return answer_;
    }
    void release(bool answer) {
        std::lock_guard lock(mutex_);
        answer_ = answer;
        released_ = started_;
        changed_.notify_all();
    }
    // Lets this read and every later one end at once with `answer`.
    void open(bool answer) {
        std::lock_guard lock(mutex_);
        answer_ = answer;
        open_ = true;
        changed_.notify_all();
    }
    int started() {
        std::lock_guard lock(mutex_);
        return started_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    int released_ = 0;
    bool answer_ = false;
    bool open_ = false;
};

}  // namespace qgtest
