/*
 * Runs queued tasks and descriptor waits on one thread. A mutex guards the queue, the waits, the
 * counters and the flags, and a pipe breaks the thread out of poll. Work is added under the lock,
 * and the pipe is written only if the thread had marked itself as sleeping. The loop empties the
 * task queue before it polls, and runs work unlocked so that it may hand over more.
 */
#include "Support/SerialWorker.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

namespace qg {

SerialWorker::SerialWorker(std::string name) : name_(std::move(name)) {
    int ends[2];
    if (::pipe(ends) != 0) throw std::system_error(errno, std::generic_category(), "a worker's wake pipe");
    // Without O_NONBLOCK the loop that drains the pipe would hang once it is empty, and a full
    // pipe would block whoever wakes the thread.
    for (int end : ends) {
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
    }
    wakeRead_ = ends[0];
    wakeWrite_ = ends[1];
    // Started last, since run uses the pipe at once.
    thread_ = std::thread([this] { run(); });
}

SerialWorker::~SerialWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    // The pipe is closed only after the join, because the loop polls it until its last round.
    thread_.join();
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

void SerialWorker::wake() {
    const char byte = 1;
    // A full pipe wakes the thread as well as another byte would.
    while (::write(wakeWrite_, &byte, 1) < 0 && errno == EINTR) {}
}

void SerialWorker::post(std::function<void()> task) {
    bool sleeping = false;
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        ++handed_;
        // Lowering the flag under the lock leaves one wake per sleep: of several posts, the first
        // sees true and the rest false.
        sleeping = std::exchange(sleeping_, false);
    }
    if (sleeping) wake();
}

void SerialWorker::whenReady(int fd, Clock::time_point deadline, std::function<void()> action) {
    bool sleeping = false;
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back({fd, deadline, std::move(action)});
        ++handed_;
        sleeping = std::exchange(sleeping_, false);
    }
    if (sleeping) wake();
}

void SerialWorker::waitForDone() {
    // The task calling this counts as finished only after it returns, so waiting here would never
    // end.
    if (std::this_thread::get_id() == thread_.get_id()) return;
    std::unique_lock lock(mutex_);
    const auto mark = handed_;
    done_.wait(lock, [this, mark] { return finished_ >= mark; });
}

// An exception leaving the thread's function would end the whole process, so everything thrown is
// caught here.
void SerialWorker::runReporting(std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quillgate: %s: %s\n", name_.c_str(), error.what());
    } catch (...) {
        std::fprintf(stderr, "quillgate: %s: a task failed\n", name_.c_str());
    }
    work = nullptr;  // what it holds goes on this thread, before it counts as done
}

void SerialWorker::run() {
    // Linux refuses a longer name outright instead of cutting it.
    const std::string shown = name_.substr(0, 15);
    ::pthread_setname_np(::pthread_self(), shown.c_str());
    std::vector<pollfd> fds;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Tasks go first: while the queue holds any, no descriptor is polled and no deadline
        // checked.
        if (!tasks_.empty()) {
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            runReporting(task);
            lock.lock();
            ++finished_;
            done_.notify_all();
            continue;
        }
        if (stopping_ && waiting_.empty()) break;
        // Nothing to run: wait for a task, a descriptor or the next deadline.
        fds.assign(1, pollfd{wakeRead_, POLLIN, 0});
        auto next = Clock::time_point::max();
        for (const auto& each : waiting_) {
            fds.push_back(pollfd{each.fd, POLLIN, 0});
            next = std::min(next, each.deadline);
        }
        int timeout = -1;
        if (next != Clock::time_point::max()) {
            // Rounded up, so that 0.4 ms left waits 1 ms instead of spinning on 0. A passed
            // deadline gives 0; one far ahead is cut to a minute and worked out anew next round.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
            timeout = static_cast<int>(std::clamp<long long>(left, 0, 60000));
        }
        // Set before the lock is released, so work added from here on writes a byte. The byte
        // stays in the pipe even if poll has not begun, and no wake is lost.
        sleeping_ = true;
        lock.unlock();
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            char drained[64];
            while (::read(wakeRead_, drained, sizeof drained) > 0) {}
        }
        lock.lock();
        sleeping_ = false;
        if (ready < 0 && errno != EINTR) {
            // Not expected; the deadlines still end the waits.
            std::fprintf(stderr, "quillgate: %s: poll: %s\n", name_.c_str(),
                         std::generic_category().message(errno).c_str());
        }
        // The actions whose descriptor is readable (or closed under it) or whose time has come,
        // in the order they were handed over. Those added meanwhile are looked at next round.
        const auto now = Clock::now();
        std::vector<std::function<void()>> due;
        // fds[0] is the wake pipe, so waiting_[i] belongs to fds[i + 1]. Waits added during the
        // poll sit behind these without an entry, and only their deadline is checked.
        const size_t looked = fds.size() - 1;
        size_t kept = 0;
        for (size_t i = 0; i < waiting_.size(); ++i) {
            const bool seen = i < looked && ready > 0 && fds[i + 1].revents != 0;
            if (seen || waiting_[i].deadline <= now)
                due.push_back(std::move(waiting_[i].action));
            else
                waiting_[kept++] = std::move(waiting_[i]);
        }
        waiting_.resize(kept);
        if (due.empty()) continue;
        lock.unlock();
        // Run from a local list without the lock, since an action may call whenReady and change
        // waiting_.
        for (auto& action : due) runReporting(action);
        lock.lock();
        finished_ += due.size();
        done_.notify_all();
    }
}

}  // namespace qg
