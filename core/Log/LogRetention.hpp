#pragma once

#include "Log/LogTable.hpp"
#include "Support/Time.hpp"

#include <chrono>
#include <functional>
#include <optional>

namespace qg {

// How long the log keeps its decided entries, aged against a clock that agrees with the
// log: never ahead of the last entry the file held, or the start of this run, by more
// than the time this run has seen pass (a clock set ahead for a moment prunes nothing),
// and each entry no older than the entries before it (links logged while the clock was
// set back are aged from where they stand). Entries dated ahead of the clock stay until
// their time has passed. Holds no lock: its owner's serialises the calls.
class LogRetention {
  public:
    // A retention below one day counts as one day.
    LogRetention(long long days, Clock now);

    void setDays(long long days);

    // How long this run sees the clock keep step before trusting it (tests shorten it).
    static inline std::chrono::seconds clockTrustedAfter{std::chrono::minutes(30)};

    // What pruning a table just read from the file did.
    struct Loaded {
        std::optional<Timestamp> newest;  // the time of the file's last entry
        Timestamp limit;                  // entries received before it are too old
        bool dropped = false;             // some entry went
    };
    // Drops the entries of a table just read that are too old, and, without history, the
    // decided ones. Later prunes age the entries against the file's newest entry found here
    // once it is given to `setFileNewest`.
    Loaded pruneLoaded(LogTable& table, bool keepHistory) const;
    void setFileNewest(std::optional<Timestamp> newest) { fileNewest_ = newest; }
    // Drops (through `drop`) the decided entries older than the retention; pending entries
    // stay (a link still waiting for the user keeps its entry whatever its age).
    void prune(LogTable& table,
               const std::function<LogTable::Entries::iterator(LogTable::Entries::iterator)>& drop) const;

  private:
    // The time entries are aged against: the clock, but never ahead of where the log
    // and the time this run has been running put it (a clock set far ahead for a
    // moment, or a start with one, prunes nothing it would not prune without it).
    // `newest` is the time of the last entry the file held at start. Once the clock has
    // kept step with the time since boot for `clockTrustedAfter`, it is the time itself:
    // a break longer than the retention then ages the entries before it.
    Timestamp reference(std::optional<Timestamp> newest) const;
    Timestamp cutoffAt(Timestamp reference) const;
    // The entries `keep` turns down are dropped (`drop`). `keep` is given the time an
    // entry is aged from: its own, or that of the newest entry before it that is not
    // after `reference`, so links logged while the clock was set back are aged from
    // where they stand in the log.
    static void pruneTable(LogTable& table, Timestamp reference,
                           const std::function<bool(const StoredEntry&, Timestamp age)>& keep,
                           const std::function<LogTable::Entries::iterator(LogTable::Entries::iterator)>& drop);

    double seconds_;
    Clock now_;
    // When this run began, by the clock and by the time since boot (which no clock
    // setting moves), and the time of the file's last entry once it is loaded.
    Timestamp startedAt_;
    std::chrono::nanoseconds startedBoot_{};
    std::optional<Timestamp> fileNewest_;
};

}  // namespace qg
