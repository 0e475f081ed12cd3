#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace qg {

// Threads kept alive for short jobs. A job starts at once on an idle thread; when
// every thread is busy (a job that overran its caller's time limit keeps its
// thread), another thread is started. A thread that finished a job watches the
// queue for a few microseconds before it sleeps, so back-to-back jobs (the stages
// of one pipeline run) pay no wake-up latency. Idle threads end after a while.
class WorkerPool {
  public:
    static WorkerPool& shared();

    void submit(std::function<void()> job);

    WorkerPool() = default;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    ~WorkerPool();

  private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable exited_;
    std::deque<std::function<void()>> jobs_;
    std::atomic<size_t> queued_{0};
    size_t threads_ = 0;
    size_t sleeping_ = 0;
    size_t spinning_ = 0;
    bool stopping_ = false;
};

}  // namespace qg
