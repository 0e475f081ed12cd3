/*
 * Numbers the log's changes, keeps the latest of them, and merges them into the difference a copy
 * needs. Each note takes the next revision, so the queue stays sorted by it. The query folds the
 * changes after the caller's revision into one outcome per id and reads the contents from the
 * table as they are now.
 */
#include "Log/LogRevisions.hpp"

#include <algorithm>
#include <unordered_map>

namespace qg {

void LogRevisions::note(const UUID& id, Kind kind) {
    changes_.push_back({++revision_, id, kind});
    if (changes_.size() > kept) {
        // A copy already at the dropped change's revision still finds all later ones. The first
        // 4097 notes take revisions 2 to 4098, so the floor becomes 2.
        floor_ = changes_.front().revision;
        changes_.pop_front();
    }
}

void LogRevisions::reset() {
    floor_ = ++revision_;
    changes_.clear();
}

LogChanges LogRevisions::since(uint64_t revision, const LogTable& table) const {
    LogChanges out;
    out.revision = revision_;
    if (revision == revision_) return out;
    // Revision 0 lands here, as the floor starts at 1 and only rises.
    if (revision < floor_ || revision > revision_) {
        out.complete = true;
        out.added.reserve(table.entries.size());
        for (const auto& s : table.entries) table.decodeInto(out.added, s);
        return out;
    }
    // Each id once, in the order of its first change since then.
    struct Seen {
        UUID id;
        Kind first, last;
    };
    std::vector<Seen> seen;
    std::unordered_map<UUID, size_t> index;
    auto from = std::upper_bound(changes_.begin(), changes_.end(), revision,
                                 [](uint64_t r, const Change& c) { return r < c.revision; });
    for (auto it = from; it != changes_.end(); ++it) {
        auto [at, fresh] = index.try_emplace(it->id, seen.size());
        if (fresh)
            seen.push_back({it->id, it->kind, it->kind});
        else
            seen[at->second].last = it->kind;
    }
    for (const auto& s : seen) {
        if (s.last == Kind::removed) {
            // An id added and removed since then was never in the copy, so nothing is reported.
            if (s.first != Kind::added) out.removed.push_back(s.id);
            continue;
        }
        auto found = table.find(s.id);
        if (found == table.entries.end()) continue;
        table.decodeInto(s.first == Kind::added ? out.added : out.changed, *found);
    }
    return out;
}

}  // namespace qg
