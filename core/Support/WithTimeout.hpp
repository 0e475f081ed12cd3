#pragma once

#include "Support/WorkerPool.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace qg {

// Runs `operation` on a pooled worker and waits at most `limit` for its value.
// Whoever finishes first claims the result: the operation's value, or nothing when
// the limit came first. A late operation is never stopped; it runs on in the
// background and its value is dropped. The operation must own everything it uses
// (capture copies or shared pointers), since the caller may be gone when it ends.
template <class Operation>
auto withTimeout(std::chrono::nanoseconds limit, Operation operation)
    -> std::optional<std::invoke_result_t<Operation&>> {
    using T = std::invoke_result_t<Operation&>;
    enum : int { open = 0, workerWon = 1, timerWon = 2 };
    struct Race {
        std::atomic<int> claim{open};  // the one claim flag: only the first compare-exchange succeeds
        std::mutex mutex;
        std::condition_variable done;
        std::optional<T> value;  // written by the worker before its claim, read only when it won
    };
    auto race = std::make_shared<Race>();
    WorkerPool::shared().submit([race, op = std::move(operation)]() mutable {
        try {
            race->value.emplace(op());
        } catch (...) {
            return;  // an operation that throws counts as one that never answered
        }
        int expected = open;
        if (!race->claim.compare_exchange_strong(expected, workerWon, std::memory_order_acq_rel)) return;
        { std::lock_guard lock(race->mutex); }
        race->done.notify_one();
    });

    auto deadline = std::chrono::steady_clock::now() + limit;
    // Fast operations answer within microseconds: look before sleeping.
    auto spinUntil = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::microseconds(100));
    while (race->claim.load(std::memory_order_acquire) == open && std::chrono::steady_clock::now() < spinUntil)
        std::this_thread::yield();
    if (race->claim.load(std::memory_order_acquire) == open) {
        std::unique_lock lock(race->mutex);
        race->done.wait_until(lock, deadline, [&] { return race->claim.load(std::memory_order_acquire) != open; });
    }
    int expected = open;
    if (race->claim.compare_exchange_strong(expected, timerWon, std::memory_order_acq_rel)) return std::nullopt;
    return std::move(race->value);
}

}  // namespace qg
