#pragma once

#include "App/LogEntry.hpp"

#include <filesystem>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

namespace qg {

// The log of every link received, kept in one JSON file that is rewritten whole
// and atomically after every change. One call at a time; no call throws, problems
// end up in lastError(). The file is written behind the callers' backs by a
// writer thread of the log's own: a change returns once it is in memory, changes
// that come while a write runs are taken together into the next one, and the
// destructor (or flush) waits until the file holds the last change.
class DecisionLog {
public:
    // Loads the file. A file that cannot be decoded is moved aside as "NAME.corrupt"
    // and the log starts empty. A retention below one day counts as one day.
    DecisionLog(std::filesystem::path file, long long retentionDays, bool keepHistory, Clock now = systemClock());

    const std::filesystem::path& file() const { return file_; }
    bool keepHistory() const;
    // The last failed load or write; cleared by a successful write. Waits for the
    // pending write first.
    std::optional<std::string> lastError() const;
    // Returns once the file holds every change made so far.
    void flush() const;

    DecisionLog(const DecisionLog&) = delete;
    DecisionLog& operator=(const DecisionLog&) = delete;
    ~DecisionLog();

    // Adds a pending entry for the request and returns its id.
    UUID record(const LinkRequest& request);
    // Sets the status and, when given, the target, reason, rule id and the link as it
    // was opened (edited in the picker), and appends the trace lines. Without history,
    // a decided entry is removed instead and a pending one left as it is. Unknown ids
    // are ignored.
    void update(const UUID& id, DecisionStatus status, const std::optional<BrowserTarget>& target,
                const std::optional<std::string>& reason, const std::vector<std::string>& trace,
                const std::optional<std::string>& ruleID, const std::optional<URL>& url = std::nullopt);
    std::optional<LogEntry> entry(const UUID& id) const;
    // The last n entries, newest first.
    std::vector<LogEntry> recent(size_t n) const;
    // Every entry, newest first.
    std::vector<LogEntry> all() const;
    // The pending entries, oldest first.
    std::vector<LogEntry> unrouted() const;
    // Turning history off keeps only the pending entries, with empty traces.
    void setKeepHistory(bool keepHistory);
    void setRetention(long long days);
    void clear();

private:
    // An entry with its encoded JSON text, so a write only encodes what changed.
    struct Stored {
        LogEntry entry;
        std::string json;
    };
    static Stored stored(LogEntry entry);
    static double retentionSeconds(long long days);

    void load();
    // Drops entries older than the retention; pending entries stay (a link still
    // waiting for the user keeps its entry whatever its age).
    void prune();
    // Asks the writer for a new file; called with the mutex held.
    void save();
    void writeBehind();
    // Nothing on success, else the error text.
    static std::optional<std::string> write(const std::vector<Stored>& entries, const std::filesystem::path& file);
    static std::string contents(const std::vector<Stored>& entries);
    static std::optional<std::string> writeText(const std::string& text, const std::filesystem::path& file);

    std::filesystem::path file_;
    double retention_;
    bool keepHistory_;
    Clock now_;
    std::vector<Stored> entries_;
    std::optional<std::string> lastError_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;  // a change to write, or the writer stopping
    mutable std::condition_variable written_;  // a write finished
    uint64_t requested_ = 0;                    // changes asked for
    uint64_t completed_ = 0;                    // changes the file holds (or failed to)
    bool stopping_ = false;
    std::thread writer_;
};

}  // namespace qg
