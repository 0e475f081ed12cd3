#include "Log/LogWriter.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace qg {

namespace {

// A change waits this many times as long as the last write took (within the bounds) for
// the changes that follow, so the writer spends at most a tenth of the time writing.
constexpr int pauseFactor = 9;
// A link's outcome usually follows its entry within the shortest pause: one write holds both
// (the inbox keeps the link meanwhile, and an entry whose link has been settled is written
// in its turn: LaunchIntake waits for it before it takes the link out of the inbox).
constexpr std::chrono::steady_clock::duration minPause = std::chrono::milliseconds(250);
constexpr std::chrono::steady_clock::duration maxPause = std::chrono::seconds(1);
// A link being opened has its outcome once its browser's start has been watched (1.5 s at
// most): a round waits this long at most for it, so that its entry is not written twice.
constexpr std::chrono::steady_clock::duration maxOutcomeWait = std::chrono::seconds(2);
// A failed write is tried again after this long, twice as long after each failure that
// follows, up to the longest wait.
constexpr std::chrono::steady_clock::duration firstRetry = std::chrono::seconds(1);
constexpr std::chrono::steady_clock::duration lastRetry = std::chrono::seconds(30);
// Meanwhile, whether the folder takes files again is tried this often.
constexpr std::chrono::steady_clock::duration probeEvery = std::chrono::milliseconds(250);

// Whether a file can be made and written in `folder` now (one without a name, gone when closed).
bool folderTakesFiles(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = ::write(fd, "x", 1) == 1;
    ::close(fd);
    return written;
}

}  // namespace

void LogWriter::start(Work work) {
    work_ = std::move(work);
    pause_ = minPause;
    retry_ = firstRetry;
    thread_ = std::thread([this] { run(); });
}

void LogWriter::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void LogWriter::request() {
    // A writer with changes still to write takes this one with them: only an idle writer
    // is woken, so that a burst of changes does not wake it during its pause for each.
    const bool idle = completed_ >= requested_;
    ++requested_;
    if (!idle) return;
    if (holds_ > 0)
        owed_ = true;
    else
        changed_.notify_one();
}

bool LogWriter::endHold() {
    if (--holds_ > 0) return false;
    // A writer woken meanwhile (someone waited for the file) may have written it all.
    return std::exchange(owed_, false) && completed_ < requested_;
}

void LogWriter::after(uint64_t mark, std::function<void(uint64_t written)> action) {
    actions_.emplace(mark, std::move(action));
    // An idle writer wakes for it; one that has changes to write runs it after their round.
    if (mark <= completed_) changed_.notify_one();
}

void LogWriter::runDueActions(std::unique_lock<std::mutex>& lock) {
    while (actionDue()) {
        auto action = std::move(actions_.begin()->second);
        actions_.erase(actions_.begin());
        const uint64_t written = completed_;
        lock.unlock();
        action(written);
        action = nullptr;  // what it holds goes before the lock is taken again
        lock.lock();
    }
}

void LogWriter::waitWritten(std::unique_lock<std::mutex>& lock) const {
    ++hurry_;
    changed_.notify_all();
    written_.wait(lock, [this] { return completed_ >= requested_; });
    --hurry_;
}

void LogWriter::waitWrittenBehind(std::unique_lock<std::mutex>& lock) const {
    // Changes asked for later are not waited for: a steady flow of them would keep the caller.
    const uint64_t upTo = requested_;
    written_.wait(lock, [this, upTo] { return completed_ >= upTo; });
}

void LogWriter::stopPausing() const {
    noPause_ = true;
    changed_.notify_all();
}

bool LogWriter::waitForWork(std::unique_lock<std::mutex>& lock) {
    const auto due = [this] { return stopping_ || completed_ < requested_ || actionDue(); };
    // What could not be written, to the file or to the note of openings, is tried
    // again a while later, also when nothing else changes.
    if (work_.retrying()) {
        // As soon as a file can be made in the folder again, or else after the wait.
        const auto until = std::chrono::steady_clock::now() + retry_;
        bool woken = false;
        while (!(woken = changed_.wait_for(lock, probeEvery, due)) && std::chrono::steady_clock::now() < until) {
            lock.unlock();
            const bool writable = folderTakesFiles(work_.folder);
            lock.lock();
            if (writable) break;
        }
        if (!woken) ++requested_;
        retry_ = std::min(retry_ * 2, lastRetry);
    } else {
        retry_ = firstRetry;
        changed_.wait(lock, due);
    }
    return completed_ < requested_ || actionDue();  // else stopping with nothing left to do
}

void LogWriter::run() {
    ::pthread_setname_np(::pthread_self(), "qg-log");
    work_.load();
    std::unique_lock lock(mutex_);
    for (;;) {
        runDueActions(lock);
        if (!waitForWork(lock)) break;
        if (completed_ >= requested_) continue;  // woken for an action alone
        // The changes that come during the pause are written together, and a link being
        // opened with its outcome.
        const auto unhurried = [this] { return stopping_ || hurry_ > 0 || noPause_; };
        changed_.wait_for(lock, pause_, unhurried);
        if (work_.openingUnderWay) {
            awaitingOutcome_ = true;
            changed_.wait_for(lock, maxOutcomeWait, [&] { return unhurried() || !work_.openingUnderWay(); });
            awaitingOutcome_ = false;
        }
        // One round covers every change asked for so far.
        const uint64_t upTo = requested_;
        const auto round = work_.write(lock);
        if (round.took) pause_ = std::clamp(*round.took * pauseFactor, minPause, maxPause);
        completed_ = upTo;
        written_.notify_all();
        if (round.problemsChanged) {
            lock.unlock();
            work_.problemsChanged();
            lock.lock();
        }
    }
}

}  // namespace qg
