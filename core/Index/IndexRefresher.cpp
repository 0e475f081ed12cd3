#include "Index/IndexRefresher.hpp"

#include <condition_variable>
#include <mutex>

namespace qg {

namespace fs = std::filesystem;

// Shared with the timers' jobs and the watcher's callback, which hold it weakly, so a
// job that fires while the refresher goes away finds nothing to do.
struct IndexRefresher::State {
    Timers::TimePoint::duration debounce;
    Timers::TimePoint::duration period;
    std::function<void()> rebuild;
    std::shared_ptr<Timers> timers;
    DirectoryWatcher::Factory watchers;

    mutable std::mutex mutex;
    std::condition_variable idle;
    std::unique_ptr<DirectoryWatcher> watcher;
    uint64_t run = 0;  // a new number on every start and stop; older jobs do nothing
    bool running = false;
    uint64_t pokes = 0;
    Timers::Id pending = 0;
    Timers::Id periodic = 0;
    int rebuilding = 0;

    // Calls `rebuild` unless the run `forRun` has ended; false when it had.
    bool rebuildFor(uint64_t forRun, const std::function<bool()>& still = {}) {
        {
            std::lock_guard lock(mutex);
            if (!running || run != forRun || (still && !still())) return false;
            ++rebuilding;
        }
        rebuild();
        {
            std::lock_guard lock(mutex);
            --rebuilding;
        }
        idle.notify_all();
        return true;
    }

    static void schedulePeriodic(const std::shared_ptr<State>& self, uint64_t forRun) {
        std::weak_ptr<State> weak = self;
        std::lock_guard lock(self->mutex);
        if (!self->running || self->run != forRun) return;
        self->periodic = self->timers->schedule(self->timers->now() + self->period, [weak, forRun] {
            auto state = weak.lock();
            if (!state) return;
            // The next period counts from the end of this rebuild.
            if (state->rebuildFor(forRun)) schedulePeriodic(state, forRun);
        });
    }

    static void poke(const std::shared_ptr<State>& self) {
        std::weak_ptr<State> weak = self;
        std::lock_guard lock(self->mutex);
        if (!self->running) return;
        if (self->pending) self->timers->cancel(self->pending);
        const uint64_t forRun = self->run, poke = ++self->pokes;
        self->pending = self->timers->schedule(self->timers->now() + self->debounce, [weak, forRun, poke] {
            auto state = weak.lock();
            if (!state) return;
            state->rebuildFor(forRun, [&] {
                if (state->pokes != poke) return false;  // a later poke moved it
                state->pending = 0;
                return true;
            });
        });
    }
};

IndexRefresher::IndexRefresher(Timers::TimePoint::duration debounce, Timers::TimePoint::duration period,
                               std::function<void()> rebuild, std::shared_ptr<Timers> timers,
                               DirectoryWatcher::Factory watchers)
    : state_(std::make_shared<State>()) {
    state_->debounce = debounce;
    state_->period = period;
    state_->rebuild = std::move(rebuild);
    state_->timers = std::move(timers);
    state_->watchers = std::move(watchers);
}

IndexRefresher::~IndexRefresher() { stop(); }

void IndexRefresher::start(const std::vector<fs::path>& folders) {
    stop();
    std::vector<fs::path> existing;
    for (const auto& folder : folders) {
        std::error_code ec;
        if (fs::is_directory(folder, ec)) existing.push_back(folder);
    }
    uint64_t run = 0;
    {
        std::lock_guard lock(state_->mutex);
        run = ++state_->run;
        state_->running = true;
    }
    std::unique_ptr<DirectoryWatcher> watcher;
    if (!existing.empty() && state_->watchers) {
        std::weak_ptr<State> weak = state_;
        watcher = state_->watchers(existing, [weak, run](const fs::path&) {
            auto state = weak.lock();
            if (!state) return;
            {
                std::lock_guard lock(state->mutex);
                if (state->run != run) return;
            }
            State::poke(state);
        });
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->watcher = std::move(watcher);
    }
    State::schedulePeriodic(state_, run);
}

void IndexRefresher::poke() { State::poke(state_); }

void IndexRefresher::stop() {
    std::unique_ptr<DirectoryWatcher> watcher;
    {
        std::unique_lock lock(state_->mutex);
        ++state_->run;
        state_->running = false;
        if (state_->pending) state_->timers->cancel(state_->pending);
        if (state_->periodic) state_->timers->cancel(state_->periodic);
        state_->pending = state_->periodic = 0;
        watcher = std::move(state_->watcher);
        state_->idle.wait(lock, [&] { return state_->rebuilding == 0; });
    }
    watcher.reset();  // joins the watcher's thread, whose callback takes the lock
}

std::vector<fs::path> IndexRefresher::watched() const {
    std::lock_guard lock(state_->mutex);
    return state_->watcher ? state_->watcher->paths() : std::vector<fs::path>{};
}

}  // namespace qg
