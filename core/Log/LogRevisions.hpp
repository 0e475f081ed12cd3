#pragma once

#include "Log/LogEntry.hpp"
#include "Log/LogTable.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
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

// The log's revision and its latest changes, for views that keep their own copy of the
// entries. Holds no lock: its owner's serialises the calls.
class LogRevisions {
  public:
    enum class Kind { added, changed, removed };
    // Changes kept; a view further behind starts over.
    static constexpr size_t kept = 4096;

    uint64_t revision() const { return revision_; }
    void note(const UUID& id, Kind kind);
    // Too much changed to list: a view starts over.
    void reset();
    // What changed since `revision` (0: everything), of these entries.
    LogChanges since(uint64_t revision, const LogTable& table) const;

  private:
    struct Change {
        uint64_t revision;
        UUID id;
        Kind kind;
    };
    // Changes since `floor_`, oldest first.
    uint64_t revision_ = 1;
    uint64_t floor_ = 1;
    std::deque<Change> changes_;
};

}  // namespace qg
