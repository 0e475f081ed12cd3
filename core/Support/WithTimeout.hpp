#pragma once

#include "Support/WorkerPool.hpp"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace qg {

// The limits of a piece of work run by `withWorkLimit`. `work` counts only the time the
// operation's thread spends running (its processor time), so that a busy machine that
// keeps it waiting for a processor does not run it out of time; `wait` bounds the wait
// all the same, since an operation that waits (for a file, a lock) uses no processor time.
struct WorkLimit {
    std::chrono::nanoseconds work;
    std::chrono::nanoseconds wait;
};

// Which limit ended a wait for an operation.
enum class LimitReached { none, work, wait };

// Runs `operation` on a pooled worker and waits for its value within `limit`.
// Whoever finishes first claims the result: the operation's value, or nothing when a
// limit came first or the operation threw. A late operation is never stopped; it runs on
// in the background and its value is dropped. The operation must own everything it uses
// (capture copies or shared pointers), since the caller may be gone when it ends.
// `reached`, when given, says which limit struck.
template <class Operation>
auto withWorkLimit(WorkLimit limit, Operation operation, LimitReached* reached = nullptr)
    -> std::optional<std::invoke_result_t<Operation&>> {
    using T = std::invoke_result_t<Operation&>;
    using Clock = std::chrono::steady_clock;
    enum : int { open = 0, workerWon = 1, timerWon = 2 };
    struct Race {
        std::atomic<int> claim{open};  // the one claim flag: only the first compare-exchange succeeds
        std::mutex mutex;
        std::condition_variable done;
        std::optional<T> value;  // written by the worker before its claim, read only when it won
        // The worker's processor clock and its reading when the operation began, set
        // before `started`.
        std::atomic<bool> started{false};
        clockid_t clock{};
        std::chrono::nanoseconds startedAt{};
    };
    auto cpuTime = [](clockid_t clock) -> std::optional<std::chrono::nanoseconds> {
        timespec now{};
        if (::clock_gettime(clock, &now) != 0) return std::nullopt;
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    auto race = std::make_shared<Race>();
    WorkerPool::shared().submit([race, cpuTime, op = std::move(operation)]() mutable {
        if (::pthread_getcpuclockid(::pthread_self(), &race->clock) == 0)
            if (auto now = cpuTime(race->clock)) {
                race->startedAt = *now;
                race->started.store(true, std::memory_order_release);
            }
        try {
            race->value.emplace(op());
        } catch (...) {
            // An operation that throws has no value: the caller hears so at once.
        }
        int expected = open;
        if (!race->claim.compare_exchange_strong(expected, workerWon, std::memory_order_acq_rel)) return;
        { std::lock_guard lock(race->mutex); }
        race->done.notify_one();
    });

    const auto begin = Clock::now();
    const auto waitDeadline = begin + limit.wait;
    // Fast operations answer within microseconds: look before sleeping.
    auto spinUntil = std::min(waitDeadline, Clock::now() + std::chrono::microseconds(100));
    while (race->claim.load(std::memory_order_acquire) == open && Clock::now() < spinUntil) std::this_thread::yield();
    LimitReached struck = LimitReached::none;
    // No operation can have worked longer than it has been waited for: look at its
    // processor time once that much has passed, and again when what is left could be used up.
    auto look = std::min(waitDeadline, begin + limit.work);
    while (race->claim.load(std::memory_order_acquire) == open) {
        {
            std::unique_lock lock(race->mutex);
            race->done.wait_until(lock, look, [&] { return race->claim.load(std::memory_order_acquire) != open; });
        }
        if (race->claim.load(std::memory_order_acquire) != open) break;
        const auto now = Clock::now();
        if (now >= waitDeadline) {
            struck = LimitReached::wait;
            break;
        }
        if (now < look) continue;
        std::chrono::nanoseconds left = limit.work;  // not begun yet: its clock has not started
        if (race->started.load(std::memory_order_acquire)) {
            auto used = cpuTime(race->clock);
            if (!used) {
                struck = LimitReached::work;
                break;
            }
            left = limit.work - (*used - race->startedAt);
        }
        if (left <= std::chrono::nanoseconds::zero()) {
            struck = LimitReached::work;
            break;
        }
        look = std::min(waitDeadline, now + left);
    }
    int expected = open;
    if (race->claim.compare_exchange_strong(expected, timerWon, std::memory_order_acq_rel)) {
        if (reached) *reached = struck == LimitReached::none ? LimitReached::wait : struck;
        return std::nullopt;
    }
    if (reached) *reached = LimitReached::none;
    return std::move(race->value);
}

// `withWorkLimit` with one limit on the time waited, whatever the operation does meanwhile.
template <class Operation>
auto withTimeout(std::chrono::nanoseconds limit, Operation operation)
    -> std::optional<std::invoke_result_t<Operation&>> {
    return withWorkLimit(WorkLimit{limit, limit}, std::move(operation));
}

}  // namespace qg
