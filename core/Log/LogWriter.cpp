#include "Log/LogWriter.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>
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

timespec asTimespec(std::chrono::steady_clock::duration span) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(span);
    return {static_cast<time_t>(seconds.count()), static_cast<long>(std::chrono::nanoseconds(span - seconds).count())};
}

}  // namespace

WriterSleep::WriterSleep()
    : event_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      timer_(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)) {
    if (event_ < 0 || timer_ < 0) {
        const int problem = errno;
        if (event_ >= 0) ::close(event_);
        if (timer_ >= 0) ::close(timer_);
        throw std::system_error(problem, std::generic_category(), "the log writer's wake-up");
    }
}

WriterSleep::~WriterSleep() {
    ::close(event_);
    ::close(timer_);
}

bool WriterSleep::sleep(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point until,
                        const std::function<bool()>& done) {
    while (!done()) {
        timespec left{};
        const bool bounded = until != std::chrono::steady_clock::time_point::max();
        if (bounded) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= until) return false;
            left = asTimespec(until - now);
        }
        pollfd woken[2] = {{event_, POLLIN, 0}, {timer_, POLLIN, 0}};
        asleep_ = true;
        lock.unlock();
        ::ppoll(woken, 2, bounded ? &left : nullptr, nullptr);
        uint64_t count = 0;
        if (woken[1].revents & POLLIN) (void)!::read(timer_, &count, sizeof count);
        lock.lock();
        asleep_ = false;
        // No rouse is written once the flag is down: this takes the one that was, if any.
        if (std::exchange(roused_, false)) (void)!::read(event_, &count, sizeof count);
    }
    return true;
}

void WriterSleep::rouse() {
    if (!asleep_ || roused_) return;
    roused_ = true;
    const uint64_t one = 1;
    (void)!::write(event_, &one, sizeof one);
}

void WriterSleep::alarm(std::chrono::steady_clock::time_point when) {
    // Never zero, which would disarm it: a time past makes it ring at once.
    const auto at = std::max(when.time_since_epoch(), std::chrono::steady_clock::duration(1));
    itimerspec setting{{0, 0}, asTimespec(at)};
    ::timerfd_settime(timer_, TFD_TIMER_ABSTIME, &setting, nullptr);
}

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
        sleep_.rouse();
    }
    thread_.join();
}

void LogWriter::request() {
    // A writer with changes still to write takes this one with them: only an idle writer
    // begins a pause, so that a burst of changes does not lengthen it.
    const bool idle = completed_ >= requested_;
    ++requested_;
    if (idle) beginPause();
}

void LogWriter::beginPause() {
    pauseEnds_ = std::chrono::steady_clock::now() + pause_;
    latest_ = pauseEnds_ + maxOutcomeWait;
    restarted_ = false;
    fromOutcome_ = openingUnderWay();
    setAlarm();
}

bool LogWriter::openingUnderWay() const { return work_.openingUnderWay && work_.openingUnderWay(); }

std::chrono::steady_clock::time_point LogWriter::pauseEnd() const {
    return fromOutcome_ ? latest_ : std::min(pauseEnds_, latest_);
}

void LogWriter::setAlarm() {
    // While a link is being opened the writer is left asleep: the outcome wakes it (`wake`)
    // once the pause is over, or the alarm when none came in time.
    const auto end = openingUnderWay() ? latest_ : pauseEnd();
    if (std::chrono::steady_clock::now() >= end)
        sleep_.rouse();
    else
        sleep_.alarm(end);
}

void LogWriter::wake() {
    if (awaitingOutcome_) {
        sleep_.rouse();
        return;
    }
    if (completed_ >= requested_) return;  // no pause under way
    // The pause begins again, once, with the outcome of the links being opened when it began
    // or while it lasted: the changes a link brings until its browser has started are one.
    if (openingUnderWay()) {
        if (!restarted_) fromOutcome_ = true;
    } else if (fromOutcome_) {
        fromOutcome_ = false;
        restarted_ = true;
        pauseEnds_ = std::chrono::steady_clock::now() + pause_;
    }
    setAlarm();
}

void LogWriter::after(uint64_t mark, std::function<void(uint64_t written)> action) {
    actions_.emplace(mark, std::move(action));
    // An idle writer wakes for it; one that has changes to write runs it after their round.
    if (mark <= completed_) sleep_.rouse();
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
    sleep_.rouse();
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
    sleep_.rouse();
}

bool LogWriter::waitForWork(std::unique_lock<std::mutex>& lock) {
    // Changes are written once their pause is over, at once for someone who waits for the
    // file or when stopping.
    const auto due = [this] {
        return stopping_ || actionDue() ||
               (completed_ < requested_ && (hurry_ > 0 || noPause_ || std::chrono::steady_clock::now() >= pauseEnd()));
    };
    // What could not be written, to the file or to the note of openings, is tried
    // again a while later, also when nothing else changes.
    if (work_.retrying()) {
        // As soon as a file can be made in the folder again, or else after the wait.
        const auto until = std::chrono::steady_clock::now() + retry_;
        bool woken = false;
        while (!(woken = sleep_.sleep(lock, std::min(std::chrono::steady_clock::now() + probeEvery, until), due)) &&
               std::chrono::steady_clock::now() < until) {
            lock.unlock();
            const bool writable = folderTakesFiles(work_.folder);
            lock.lock();
            if (writable) break;
        }
        if (!woken) {
            ++requested_;
            beginPause();
        }
        retry_ = std::min(retry_ * 2, lastRetry);
    } else {
        retry_ = firstRetry;
    }
    sleep_.sleep(lock, std::chrono::steady_clock::time_point::max(), due);
    return completed_ < requested_ || actionDue();  // else stopping with nothing left to do
}

void LogWriter::run() {
    ::pthread_setname_np(::pthread_self(), "qg-log");
    work_.load();
    std::unique_lock lock(mutex_);
    for (;;) {
        runDueActions(lock);
        if (!waitForWork(lock)) break;
        // Woken for an action: it runs first, and changes still in their pause wait for its end.
        if (actionDue() || completed_ >= requested_) continue;
        // The changes that came during the pause are written together, and a link being
        // opened with its outcome.
        if (work_.openingUnderWay) {
            const auto unhurried = [this] { return stopping_ || hurry_ > 0 || noPause_; };
            awaitingOutcome_ = true;
            sleep_.sleep(lock, latest_, [&] { return unhurried() || !work_.openingUnderWay(); });
            awaitingOutcome_ = false;
        }
        // One round covers every change asked for so far.
        const uint64_t upTo = requested_;
        const auto round = work_.write(lock);
        if (round.took) pause_ = std::clamp(*round.took * pauseFactor, minPause, maxPause);
        completed_ = upTo;
        // Changes asked for while it wrote wait from now for those that follow.
        if (completed_ < requested_) beginPause();
        written_.notify_all();
        if (round.problemsChanged) {
            lock.unlock();
            work_.problemsChanged();
            lock.lock();
        }
    }
}

}  // namespace qg
