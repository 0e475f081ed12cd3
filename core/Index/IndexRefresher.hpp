#pragma once

#include "Support/DirectoryWatcher.hpp"
#include "Support/Timers.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace qg {

// Asks for a new signal index when the browsers' folders change: `debounce` after the
// last change of a burst, and every `period` whatever happens. It does not build the
// index itself; `rebuild` (called on the timers' thread) starts that.
class IndexRefresher {
  public:
    IndexRefresher(Timers::TimePoint::duration debounce, Timers::TimePoint::duration period,
                   std::function<void()> rebuild, std::shared_ptr<Timers> timers = std::make_shared<ThreadTimers>(),
                   DirectoryWatcher::Factory watchers = &DirectoryWatcher::system);
    // Stops.
    ~IndexRefresher();
    IndexRefresher(const IndexRefresher&) = delete;
    IndexRefresher& operator=(const IndexRefresher&) = delete;

    // Ends an earlier run, then watches the folders that exist (none: the period alone)
    // and starts the period, counted from now.
    void start(const std::vector<std::filesystem::path>& folders);
    // A change was seen: the rebuild follows `debounce` from now, replacing one not yet due.
    void poke();
    // Ends watching and both timers; once it returns no rebuild begins and none is
    // running. Not to be called from `rebuild`.
    void stop();

    // The folders being watched (symbolic links resolved); empty without a watcher.
    std::vector<std::filesystem::path> watched() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace qg
