/*
 * Maintains a newest-first copy of the log by applying the changes since the revision it last saw.
 * That revision starts at 0, which makes the first refresh a full load. Later ones remove,
 * overwrite and then add entries.
 */
#include "Log/LogView.hpp"

#include <algorithm>

namespace qg {

bool LogView::refresh(const DecisionLog& log) {
    auto changes = log.changesSince(revision_);
    revision_ = changes.revision;
    if (changes.complete) {
        std::deque<LogEntry> fresh(std::make_move_iterator(changes.added.rbegin()),
                                   std::make_move_iterator(changes.added.rend()));
        // A full reload that brings the same entries is not reported as a change.
        if (fresh == entries_) return false;
        entries_ = std::move(fresh);
        return true;
    }
    for (const auto& id : changes.removed)
        if (auto at = find(id)) entries_.erase(entries_.begin() + std::ptrdiff_t(*at));
    for (auto& entry : changes.changed)
        if (auto at = find(entry.id)) entries_[*at] = std::move(entry);
    // These come oldest first, so pushing each to the front leaves the newest there: A then B
    // gives B, A.
    for (auto& entry : changes.added) entries_.push_front(std::move(entry));
    return !changes.removed.empty() || !changes.changed.empty() || !changes.added.empty();
}

std::vector<LogEntry> LogView::newest(size_t n) const {
    n = std::min(n, entries_.size());
    return {entries_.begin(), entries_.begin() + std::ptrdiff_t(n)};
}

std::optional<size_t> LogView::find(const UUID& id) const {
    const size_t n = entries_.size();
    // Rounded up to reach the middle of an odd count: with 5 entries, i runs from 0 to 2.
    for (size_t i = 0; i < (n + 1) / 2; ++i) {
        if (entries_[i].id == id) return i;
        if (entries_[n - 1 - i].id == id) return n - 1 - i;
    }
    return std::nullopt;
}

}  // namespace qg
