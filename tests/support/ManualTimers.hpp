#pragma once

#include "Support/Timers.hpp"

#include <map>
#include <mutex>

namespace qgtest {

// Timers whose clock moves only when the test says so; due jobs run on the test's thread
// inside advance().
class ManualTimers : public qg::Timers {
  public:
    TimePoint now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    Id schedule(TimePoint at, std::function<void()> job) override {
        std::lock_guard lock(mutex_);
        const Id id = ++next_;
        jobs_.emplace(std::make_pair(at, id), std::move(job));
        return id;
    }
    void cancel(Id id) override {
        std::lock_guard lock(mutex_);
        std::erase_if(jobs_, [id](const auto& job) { return job.first.second == id; });
    }
    // Moves the clock forward, running each job as its moment comes.
    void advance(TimePoint::duration by) {
        std::unique_lock lock(mutex_);
        const TimePoint end = now_ + by;
        while (!jobs_.empty() && jobs_.begin()->first.first <= end) {
            auto first = jobs_.begin();
            now_ = std::max(now_, first->first.first);
            auto job = std::move(first->second);
            jobs_.erase(first);
            lock.unlock();
            job();
            lock.lock();
        }
        now_ = end;
    }
    // Seconds since the start, for readable expectations.
    double seconds() const { return std::chrono::duration<double>(now() - TimePoint{}).count(); }

  private:
    mutable std::mutex mutex_;
    TimePoint now_{};
    Id next_ = 0;
    std::map<std::pair<TimePoint, Id>, std::function<void()>> jobs_;
};

}  // namespace qgtest
