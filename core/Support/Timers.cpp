#include "Support/Timers.hpp"

#include <pthread.h>

namespace qg {

ThreadTimers::ThreadTimers() : thread_([this] { run(); }) {}

ThreadTimers::~ThreadTimers() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

Timers::Id ThreadTimers::schedule(TimePoint at, std::function<void()> job) {
    Id id = 0;
    {
        std::lock_guard lock(mutex_);
        id = ++next_;
        jobs_.emplace(std::make_pair(at, id), std::move(job));
        due_.emplace(id, at);
    }
    changed_.notify_all();
    return id;
}

void ThreadTimers::cancel(Id id) {
    std::lock_guard lock(mutex_);
    auto it = due_.find(id);
    if (it == due_.end()) return;
    jobs_.erase({it->second, id});
    due_.erase(it);
}

void ThreadTimers::run() {
    ::pthread_setname_np(::pthread_self(), "qg-timers");
    std::unique_lock lock(mutex_);
    while (!ending_) {
        if (jobs_.empty()) {
            changed_.wait(lock);
            continue;
        }
        auto first = jobs_.begin();
        if (first->first.first > now()) {
            changed_.wait_until(lock, first->first.first);
            continue;
        }
        auto job = std::move(first->second);
        due_.erase(first->first.second);
        jobs_.erase(first);
        lock.unlock();
        job();
        lock.lock();
    }
}

}  // namespace qg
