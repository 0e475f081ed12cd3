#include "Log/LogRetention.hpp"

#include <time.h>

#include <algorithm>

namespace qg {

namespace {

// Time since boot, suspended time included; setting the clock does not move it.
std::chrono::nanoseconds sinceBoot() {
    timespec at{};
    if (::clock_gettime(CLOCK_BOOTTIME, &at) != 0) ::clock_gettime(CLOCK_MONOTONIC, &at);
    return std::chrono::seconds(at.tv_sec) + std::chrono::nanoseconds(at.tv_nsec);
}

double daysInSeconds(long long days) { return double(std::max(days, 1LL)) * 86400.0; }

}  // namespace

LogRetention::LogRetention(long long days, Clock now)
    : seconds_(daysInSeconds(days)), now_(now ? std::move(now) : systemClock()), startedAt_(now_()),
      startedBoot_(sinceBoot()) {}

void LogRetention::setDays(long long days) { seconds_ = daysInSeconds(days); }

LogRetention::Loaded LogRetention::pruneLoaded(LogTable& table, bool keepHistory) const {
    Loaded out;
    // The last entry logged, whose time the clock had then (the newest may be one
    // logged while the clock was ahead).
    if (!table.entries.empty()) out.newest = table.entries.back().receivedAt;
    const auto now = reference(out.newest);
    out.limit = cutoffAt(now);
    pruneTable(
        table, now,
        [&](const StoredEntry& s, Timestamp age) {
            return age >= out.limit && (keepHistory || s.status() == DecisionStatus::pending);
        },
        [&](LogTable::Entries::iterator at) {
            out.dropped = true;
            return table.erase(at);
        });
    return out;
}

void LogRetention::prune(LogTable& table,
                         const std::function<LogTable::Entries::iterator(LogTable::Entries::iterator)>& drop) const {
    const auto now = reference(fileNewest_);
    const auto limit = cutoffAt(now);
    if (!(table.oldestDecided < limit)) return;
    // The oldest age of the decided entries kept: nothing is pruned before the cutoff passes it.
    Timestamp oldest = Timestamp::max();
    pruneTable(
        table, now,
        [&](const StoredEntry& s, Timestamp age) {
            if (s.status() == DecisionStatus::pending) return true;
            if (age < limit) return false;
            oldest = std::min(oldest, age);
            return true;
        },
        drop);
    table.oldestDecided = oldest;
}

Timestamp LogRetention::reference(std::optional<Timestamp> newest) const {
    // A clock ahead of both the start of this run and the newest entry by more than
    // the time since then has been set ahead (or the log has not been used for a
    // while): the entries are aged as if by the time this run has seen pass.
    Timestamp base = startedAt_;
    if (newest) base = std::min(base, *newest);
    const auto passed = std::chrono::duration_cast<Timestamp::duration>(sinceBoot() - startedBoot_);
    const auto clock = now_();
    if (passed.count() < 0) return clock;
    // A clock that has moved in step with the time since boot for a while tells the time:
    // the entries are then aged by it, whatever the break before this run.
    const auto drift = (clock - startedAt_) - passed;
    if (passed >= clockTrustedAfter && drift < std::chrono::seconds(5) && drift > -std::chrono::seconds(5))
        return clock;
    return std::min(clock, base + passed);
}

Timestamp LogRetention::cutoffAt(Timestamp reference) const {
    // In seconds, so that no retention, however long, overflows the clock.
    return Time::checkedFromReferenceSeconds(Time::toReferenceSeconds(reference) - seconds_).value_or(Timestamp::min());
}

void LogRetention::pruneTable(LogTable& table, Timestamp reference,
                              const std::function<bool(const StoredEntry&, Timestamp age)>& keep,
                              const std::function<LogTable::Entries::iterator(LogTable::Entries::iterator)>& drop) {
    Timestamp floor = Timestamp::min();
    for (auto it = table.entries.begin(); it != table.entries.end();) {
        const auto at = it->receivedAt;
        const bool kept = keep(*it, std::max(at, floor));
        if (at <= reference) floor = std::max(floor, at);
        it = kept ? std::next(it) : drop(it);
    }
}

}  // namespace qg
