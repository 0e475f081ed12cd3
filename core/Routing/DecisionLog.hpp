#pragma once

#include "Routing/LogEntry.hpp"
#include "Routing/PickerOrdering.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace qg {

// What changed in the log since a revision, for a view that keeps its own copy.
struct LogChanges {
    uint64_t revision = 0;          // the log's revision now: ask with it next time
    bool complete = false;          // `added` holds every entry: the copy starts over
    std::vector<LogEntry> added;    // entries new since, oldest first
    std::vector<LogEntry> changed;  // entries the copy has, as they are now
    std::vector<UUID> removed;      // entries the copy has that are gone
};

// The log of every link received, kept in one JSON file that is rewritten whole and
// atomically. One call at a time; no call throws, problems end up in lastError() and
// problems(). The file is written behind the callers' backs by a writer thread of the
// log's own: a change returns once it is in memory and reaches the file a little later
// together with the changes that follow it, so a burst of links does not rewrite the
// file for each of them (a change waits nine times as long as the last write took,
// between 20 ms and a second). The destructor (or flush) waits until the file holds
// the last change.
class DecisionLog {
  public:
    // Loads the file. A file that cannot be decoded, or exists but cannot be read, is
    // moved aside (AtomicFile::moveAside) and the log starts empty; when it cannot be
    // moved aside it is left alone and the log is not written. Entries whose time the clock
    // cannot hold are left out. Both are reported in problems(). Temporary files that
    // interrupted writes left behind are removed, and links whose opening had begun
    // when the program stopped are completed (see `opening`). A retention below one day
    // counts as one day.
    DecisionLog(std::filesystem::path file, long long retentionDays, bool keepHistory, Clock now = systemClock());

    const std::filesystem::path& file() const { return file_; }
    // The note of openings under way, next to the file.
    std::filesystem::path openingFile() const;
    bool keepHistory() const;
    // The last failed load or write; cleared by a successful write. Waits for the
    // pending write first.
    std::optional<std::string> lastError() const;
    // What the user should know about the file, without waiting: the problems met at
    // load (they stay), then the last failed write until a write succeeds.
    std::vector<std::string> problems() const;
    // Called, on the writer's thread or the caller's, each time problems() may have
    // changed; an empty function stops the calls (it waits for a call under way).
    void setProblemsListener(std::function<void()> listener);
    // Returns once the file holds every change made so far.
    void flush() const;

    DecisionLog(const DecisionLog&) = delete;
    DecisionLog& operator=(const DecisionLog&) = delete;
    ~DecisionLog();

    // Adds a pending entry for the request and returns its id.
    UUID record(const LinkRequest& request);
    // What becomes of an entry: its status and what is known by then. An absent value
    // keeps the entry's own; the trace lines are appended to its trace.
    struct Update {
        DecisionStatus status = DecisionStatus::pending;
        std::optional<BrowserTarget> target = std::nullopt;
        std::optional<std::string> reason = std::nullopt;
        std::vector<std::string> trace = {};
        std::optional<std::string> ruleID = std::nullopt;
        std::optional<URL> url = std::nullopt;  // the link as it was opened (edited in the picker)
    };
    // Applies the update to the entry. Without history, a decided entry is removed
    // instead and a pending one left as it is. Unknown ids are ignored.
    void update(const UUID& id, const Update& change);
    // Called before a link is handed to a program: notes on disk, next to the file, the
    // entry as it will be once opened (the outcome, the target, the trace so far), and
    // returns once the note is there. Should the program stop before the outcome reaches
    // the file, the next start completes the entry from the note instead of offering the
    // link again. The note goes once the file holds a later update of the entry.
    void opening(const UUID& id, DecisionStatus outcome, const std::optional<BrowserTarget>& target,
                 const std::vector<std::string>& trace);
    std::optional<LogEntry> entry(const UUID& id) const;
    // The last n entries, newest first.
    std::vector<LogEntry> recent(size_t n) const;
    // Every entry, newest first.
    std::vector<LogEntry> all() const;
    // The pending entries, oldest first.
    std::vector<LogEntry> unrouted() const;
    // What changed since `revision` (0: everything).
    LogChanges changesSince(uint64_t revision) const;
    // How often each target was opened (PickerOrdering::usage of every entry), kept up to date.
    PickerOrdering::Usage usage() const;
    // Turning history off keeps only the pending entries, with empty traces.
    void setKeepHistory(bool keepHistory);
    void setRetention(long long days);
    void clear();

    // The trace line of an entry completed at start from the note of its opening.
    static const std::string& openingStoppedLine();

  private:
    // An entry with its encoded JSON text, so a write only encodes what changed.
    struct Stored {
        LogEntry entry;
        std::string json;
    };
    enum class ChangeKind { added, changed, removed };
    struct Change {
        uint64_t revision;
        UUID id;
        ChangeKind kind;
    };
    // A note of an opening under way; `settledAt` is the revision of the entry's next change.
    struct Opening {
        UUID id;
        std::string line;
        std::optional<uint64_t> settledAt;
    };
    static Stored stored(LogEntry entry);
    static double retentionSeconds(long long days);

    void load();
    // Reads the file; false when it exists but could not be read or decoded (then it
    // is set aside, or the log stops writing).
    bool loadEntries(std::vector<LogEntry>& loaded);
    // Completes the entries whose opening was noted; true when any changed.
    bool completeOpenings();
    Timestamp cutoff() const;
    // Drops entries older than the retention; pending entries stay (a link still
    // waiting for the user keeps its entry whatever its age).
    void prune();
    // Oldest first; every entry is also found by its id.
    using Entries = std::list<Stored>;
    Entries::iterator find(const UUID& id);
    Entries::const_iterator find(const UUID& id) const;
    void append(LogEntry entry);
    void replace(Entries::iterator at, LogEntry entry);
    Entries::iterator erase(Entries::iterator at);
    void forget(Entries::iterator at);
    void count(const LogEntry& entry, long long delta);
    // Notes a change for changesSince; `reset` when too much changed to list.
    void noteChange(const UUID& id, ChangeKind kind);
    void noteReset();
    // The entry's opening is settled by this change.
    void settleOpening(const UUID& id);
    // Asks the writer for a new file; called with the mutex held.
    void save();
    void writeBehind();
    // After a successful write of the entries as of `revision`: drops the notes of
    // openings settled by then.
    void dropSettledOpenings(uint64_t revision);
    // Waits until the writer has caught up, asking it not to pause.
    void waitWritten(std::unique_lock<std::mutex>& lock) const;
    void setLastError(std::optional<std::string> error);
    void notifyProblems();
    // Nothing on success, else the error text.
    static std::optional<std::string> write(const Entries& entries, const std::filesystem::path& file);
    static std::string contents(const Entries& entries);
    static std::optional<std::string> writeText(const std::string& text, const std::filesystem::path& file);

    std::filesystem::path file_;
    double retention_;
    bool keepHistory_;
    Clock now_;
    Entries entries_;
    std::unordered_map<UUID, Entries::iterator> byID_;
    PickerOrdering::Usage usage_;
    // No decided entry was received before this (it may be earlier than the oldest):
    // pruning has nothing to do while the cutoff is not past it.
    Timestamp oldestDecided_ = Timestamp::max();
    std::optional<std::string> lastError_;
    std::vector<std::string> loadProblems_;
    std::optional<std::string> writeError_;  // of the last write, or of a note of an opening
    // False when the file could not be read nor set aside: it is left as it is.
    bool writable_ = true;

    // Changes since `floor_`, oldest first, for changesSince.
    uint64_t revision_ = 1;
    uint64_t floor_ = 1;
    std::deque<Change> changes_;

    std::vector<Opening> openings_;
    // Taken before `mutex_` by whoever writes the note of openings.
    mutable std::mutex openingMutex_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;    // a change to write, a flush, or the writer stopping
    mutable std::condition_variable written_;    // a write finished
    uint64_t requested_ = 0;                     // changes asked for
    uint64_t completed_ = 0;                     // changes the file holds (or failed to)
    mutable int hurry_ = 0;                      // callers waiting for the file
    std::chrono::steady_clock::duration pause_;  // how long a change waits for others
    bool stopping_ = false;

    std::mutex listenerMutex_;
    std::function<void()> listener_;

    std::thread writer_;
};

}  // namespace qg
