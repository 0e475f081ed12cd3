#pragma once

#include "Log/DecisionLog.hpp"

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace qg {

// A view's own copy of the decision log, newest first. A refresh takes only what
// changed since the last one, so its cost follows the changes, not the log's size.
class LogView {
  public:
    // Brings the copy up to date; true when anything changed.
    bool refresh(const DecisionLog& log);
    // Every entry, newest first.
    const std::deque<LogEntry>& entries() const { return entries_; }
    // The newest n entries.
    std::vector<LogEntry> newest(size_t n) const;

  private:
    // Looked for from both ends: changes are mostly to the newest entries, removals of the oldest.
    std::optional<size_t> find(const UUID& id) const;

    std::deque<LogEntry> entries_;
    uint64_t revision_ = 0;
};

}  // namespace qg
