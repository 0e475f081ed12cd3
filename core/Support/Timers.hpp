#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace qg {

// Jobs run once at given moments of a monotonic clock. A seam, so that tests move the
// time by hand instead of waiting for it.
class Timers {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Id = std::uint64_t;

    virtual ~Timers() = default;
    virtual TimePoint now() const = 0;
    // Runs `job` once at or after `at`; jobs due at the same moment run in the order
    // they were scheduled.
    virtual Id schedule(TimePoint at, std::function<void()> job) = 0;
    // Drops a job that has not begun; a job that has begun runs to its end.
    virtual void cancel(Id id) = 0;
};

// Real time: the jobs run one at a time on a thread of the object's own, which ends
// (after the job it is running) when the object is destroyed.
class ThreadTimers : public Timers {
  public:
    ThreadTimers();
    ~ThreadTimers() override;
    ThreadTimers(const ThreadTimers&) = delete;
    ThreadTimers& operator=(const ThreadTimers&) = delete;

    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    Id schedule(TimePoint at, std::function<void()> job) override;
    void cancel(Id id) override;

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::pair<TimePoint, Id>, std::function<void()>> jobs_;
    std::map<Id, TimePoint> due_;
    Id next_ = 0;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace qg
