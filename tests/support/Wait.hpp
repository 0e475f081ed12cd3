#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace qgtest {

// How long a test waits for something that happens at once on a quiet machine: enough
// for one many times slower, every core busy. A wait that succeeds returns as soon as it
// does, so only a broken test ever waits this long.
inline constexpr std::chrono::seconds patience{120};

// Polls `done` until it holds or the time is up; returns `done()`. For tests without an event loop.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = patience) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// For a test of a short time limit that needs the work to get going before the limit
// strikes: runs `attempt(limit)`, which says whether the work had got going. On a busy
// machine the start alone can take longer than the limit; such an attempt proves
// nothing, and the next one gets twice the limit, up to `patience`. Returns whether an
// attempt got going.
template <class Attempt>
bool withLimitLongEnoughToStart(std::chrono::milliseconds limit, Attempt attempt) {
    for (;; limit *= 2) {
        if (attempt(limit)) return true;
        if (limit >= patience) return false;
    }
}

}  // namespace qgtest
