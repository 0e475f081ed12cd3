#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace qgtest {

// Polls `done` until it holds or the time is up; returns `done()`. For tests without an event loop.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace qgtest
