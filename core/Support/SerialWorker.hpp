#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qg {

// One thread of its own that runs the tasks posted to it one at a time, in the order
// they were posted, and between them waits for the descriptors handed to it: each
// one's action runs on the thread once the descriptor is readable or its deadline has
// passed, whichever comes first. Posting to a worker that waits wakes its thread once;
// a busy worker finds the task when it is done with the one before it, and a
// descriptor handed over by one of its own tasks costs no wake at all. A task or action
// that throws is reported on the error output and the worker goes on. The destructor
// runs what is queued and what waits (until its descriptor or deadline), then ends the
// thread.
class SerialWorker {
  public:
    using Clock = std::chrono::steady_clock;

    // `name`: the thread's name as the system shows it (at most 15 bytes are kept).
    explicit SerialWorker(std::string name);
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;
    ~SerialWorker();

    void post(std::function<void()> task);
    // Runs `action` on the thread once `fd` is readable or at `deadline`. The descriptor
    // stays the caller's and must stay open until the action has run.
    void whenReady(int fd, Clock::time_point deadline, std::function<void()> action);
    // Returns once every task posted and every action handed over before the call has run
    // (at once on the worker's own thread).
    void waitForDone();

  private:
    struct Waiting {
        int fd;
        Clock::time_point deadline;
        std::function<void()> action;
    };
    void run();
    void wake();
    // Runs `work`, reporting what it throws.
    void runReporting(std::function<void()>& work);

    std::string name_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::deque<std::function<void()>> tasks_;
    std::vector<Waiting> waiting_;
    // Tasks and actions handed over and run so far; waitForDone waits until its own mark is passed.
    unsigned long long handed_ = 0;
    unsigned long long finished_ = 0;
    bool sleeping_ = false;  // in poll, to be woken through the pipe
    bool stopping_ = false;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread thread_;
};

}  // namespace qg
