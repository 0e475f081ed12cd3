#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace qg {

// A thread's sleep that others end at once (`rouse`) or at a time they set (`alarm`),
// neither waking it before then. Its calls are made with the lock that `sleep` is given
// held, so that a rouse is never lost between the check and the sleep.
class WriterSleep {
  public:
    WriterSleep();
    ~WriterSleep();
    WriterSleep(const WriterSleep&) = delete;
    WriterSleep& operator=(const WriterSleep&) = delete;

    // Sleeps until `done` holds (true) or `until` has come (false), letting go of the lock meanwhile.
    bool sleep(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point until,
               const std::function<bool()>& done);
    // Wakes the sleeper, if it sleeps, to check what it waits for.
    void rouse();
    // Wakes the sleeper at `when` (replacing the last alarm), unless it is awake then.
    void alarm(std::chrono::steady_clock::time_point when);

  private:
    int event_ = -1;  // an eventfd: a rouse
    int timer_ = -1;  // a timerfd: the alarm
    bool asleep_ = false;
    bool roused_ = false;  // a rouse written to the eventfd since the sleeper woke
};

// The log's writer thread: it loads the file first, then writes behind the callers' backs.
// A change asked for (`request`) waits for those that follow it (nine times as long as the
// last write took, between 250 ms and a second; a pause a link being opened falls in begins
// again with its outcome), and then, while a link is being opened, for its outcome (at most
// two seconds beyond the first pause: a browser's start is watched for 1.5 s), so that a
// link's entry and its outcome share a write, unless someone waits for the file; a round
// that failed, or left the note of openings stale, is tried again a while later (after 1 s,
// twice as long after each failure up to 30 s, or as soon as the folder takes files again).
// Its counters are guarded by the log's lock, given at construction; the calls other than
// start and stop are made with it held.
class LogWriter {
  public:
    // What one round did: how long its write took, when it wrote; whether problems changed.
    struct Round {
        std::optional<std::chrono::steady_clock::duration> took;
        bool problemsChanged = false;
    };
    // What the thread does, on the thread.
    struct Work {
        std::function<void()> load;  // first, without the lock
        // With the lock held: whether what was last written failed and waits to be tried again.
        std::function<bool()> retrying;
        // With the lock held: whether a link is being opened, its outcome still to come
        // (`wake` once it has come). None: never.
        std::function<bool()> openingUnderWay;
        // With the lock held (it may let go of it while it writes): writes every change so far.
        std::function<Round(std::unique_lock<std::mutex>&)> write;
        std::function<void()> problemsChanged;  // without the lock
        std::filesystem::path folder;           // where the files are written
    };

    explicit LogWriter(std::mutex& mutex) : mutex_(mutex) {}
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;
    ~LogWriter() { stop(); }

    void start(Work work);
    // Writes what is left, then ends the thread and waits for it. Without the lock.
    void stop();

    // Asks for a write of every change so far. It wakes no one: an idle writer's alarm is
    // set for the end of the pause, when it wakes to write (a thread on a link's way to its
    // browser does not stop for it).
    void request();
    // Waits until the writer has caught up, asking it not to pause.
    void waitWritten(std::unique_lock<std::mutex>& lock) const;
    // Waits until the changes asked for so far are written (or failed to be), in their
    // turn: the pause goes on, so they are written together with those that follow.
    void waitWrittenBehind(std::unique_lock<std::mutex>& lock) const;
    // From now on changes are written without a pause (the program is ending).
    void stopPausing() const;
    // What `Work::openingUnderWay` says may have changed. A pause that a link being opened
    // falls in begins again, once, with its outcome (as it ends, the writer still waits for
    // the outcomes of links being opened), and the writer sleeps until then: the changes of
    // the links of a burst share a round, and each link's entry shares it with its outcome.
    // No round waits more than two seconds beyond its first pause.
    void wake();
    // How many changes have been asked for so far: a mark for `after`.
    uint64_t requested() const { return requested_; }
    // Runs `action` on the writer's thread, without the lock, once the changes asked for up
    // to `mark` are written (or failed to be), in their turn: after the round that wrote
    // them, or at once when it came before. It is given how many changes are written then.
    // An action of a writer that stops runs before its thread ends.
    void after(uint64_t mark, std::function<void(uint64_t written)> action);
    // The log's other waits (for its load) ride on the writer's signal of a round done.
    template <class Predicate>
    void waitUntil(std::unique_lock<std::mutex>& lock, Predicate done) const {
        written_.wait(lock, done);
    }
    void wakeWaiting() const { written_.notify_all(); }

  private:
    void run();
    // Waits for a round or a due action; false when stopping with nothing left to do.
    bool waitForWork(std::unique_lock<std::mutex>& lock);
    bool actionDue() const { return !actions_.empty() && actions_.begin()->first <= completed_; }
    // Changes wait from now for those that follow.
    void beginPause();
    // Sets the alarm for the end of the pause, as `wake` says.
    void setAlarm();
    bool openingUnderWay() const;
    // When the changes not written yet have waited their pause.
    std::chrono::steady_clock::time_point pauseEnd() const;
    void runDueActions(std::unique_lock<std::mutex>& lock);

    std::mutex& mutex_;
    Work work_;
    // Where the writer waits: woken for a flush, an action, an outcome or its end, and by
    // the alarm at the end of a pause.
    mutable WriterSleep sleep_;
    mutable std::condition_variable written_;          // a write finished, or the file was loaded
    uint64_t requested_ = 0;                           // changes asked for
    uint64_t completed_ = 0;                           // changes the file holds (or failed to)
    mutable int hurry_ = 0;                            // callers waiting for the file
    mutable bool noPause_ = false;                     // changes are written without a pause
    std::chrono::steady_clock::duration pause_;        // how long a change waits for others
    std::chrono::steady_clock::time_point pauseEnds_;  // when the changes not written yet are
    std::chrono::steady_clock::time_point latest_;     // when they are at the latest
    bool fromOutcome_ = false;                   // the pause begins again with the outcome of the links being opened
    bool restarted_ = false;                     // it has begun again once
    std::chrono::steady_clock::duration retry_;  // how long a failed write waits to be tried again
    bool stopping_ = false;
    bool awaitingOutcome_ = false;  // the round waits for a link's outcome
    // What waits for the changes up to a mark to be written (`after`), by that mark.
    std::multimap<uint64_t, std::function<void(uint64_t)>> actions_;
    std::thread thread_;
};

}  // namespace qg
