#pragma once

#include "Model/UUID.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace qg {

// Finds the elements of a list by their id: an open-addressed table of the list's
// iterators (the id is read from the element), one word a slot and no allocation per
// element. The list owns the ids; an element's id must not change while it is indexed.
template <class Iterator>
class IdIndex {
  public:
    std::optional<Iterator> find(const UUID& id) const {
        if (slots_.empty()) return std::nullopt;
        for (size_t at = home(id);; at = next(at)) {
            if (!used_[at]) return std::nullopt;
            if (slots_[at]->id == id) return slots_[at];
        }
    }
    // Indexes the element under its id, in place of any other element of that id.
    void set(Iterator element) {
        if ((count_ + 1) * 5 > slots_.size() * 4) grow();
        size_t at = home(element->id);
        for (; used_[at]; at = next(at)) {
            if (slots_[at]->id == element->id) {
                slots_[at] = element;
                return;
            }
        }
        slots_[at] = element;
        used_[at] = true;
        ++count_;
    }
    // Forgets the element's id when the index finds this element under it.
    void erase(Iterator element) {
        if (slots_.empty()) return;
        size_t at = home(element->id);
        for (;; at = next(at)) {
            if (!used_[at]) return;
            if (slots_[at]->id == element->id) break;
        }
        if (slots_[at] != element) return;
        // Moves back the elements after the hole that may not stay past it, so that
        // every element stays reachable from its home slot without markers.
        size_t hole = at;
        for (size_t from = next(hole); used_[from]; from = next(from)) {
            const size_t wanted = home(slots_[from]->id);
            // `from` may move to the hole when its home is not in (hole, from].
            const bool stays = hole <= from ? (hole < wanted && wanted <= from) : (hole < wanted || wanted <= from);
            if (stays) continue;
            slots_[hole] = slots_[from];
            hole = from;
        }
        used_[hole] = false;
        --count_;
    }
    void clear() {
        slots_ = {};
        used_ = {};
        count_ = 0;
    }
    size_t size() const { return count_; }

  private:
    size_t home(const UUID& id) const {
        // Spreads the hash over the low bits the mask keeps.
        uint64_t h = std::hash<UUID>{}(id);
        h ^= h >> 29;
        h *= 0x9E3779B97F4A7C15ull;
        h ^= h >> 32;
        return size_t(h) & (slots_.size() - 1);
    }
    size_t next(size_t at) const { return (at + 1) & (slots_.size() - 1); }
    void grow() {
        auto old = std::move(slots_);
        auto oldUsed = std::move(used_);
        slots_.assign(old.empty() ? 16 : old.size() * 2, Iterator());
        used_.assign(slots_.size(), false);
        count_ = 0;
        for (size_t i = 0; i < old.size(); ++i)
            if (oldUsed[i]) set(old[i]);
    }

    std::vector<Iterator> slots_;
    std::vector<bool> used_;
    size_t count_ = 0;
};

}  // namespace qg
