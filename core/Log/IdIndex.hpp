#pragma once

#include "Model/UUID.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace qg {

// The id of an element that is an iterator (or pointer) to an object with an `id`.
struct IdOfTarget {
    template <class Element>
    UUID operator()(const Element& element) const {
        return element->id;
    }
};

// Finds the elements of a collection by their id: an open-addressed table of what leads to
// them (iterators, or positions), one slot each and no allocation per element. The id is
// read from the element by `IdOf`, given to each call (it may point into the collection).
// The collection owns the ids; an element's id must not change while it is indexed.
template <class Element, class IdOf = IdOfTarget>
class IdIndex {
  public:
    std::optional<Element> find(const UUID& id, const IdOf& idOf = {}) const {
        if (slots_.empty()) return std::nullopt;
        for (size_t at = home(id);; at = next(at)) {
            if (!used_[at]) return std::nullopt;
            if (idOf(slots_[at]) == id) return slots_[at];
        }
    }
    // Indexes the element under its id, in place of any other element of that id.
    void set(Element element, const IdOf& idOf = {}) {
        if ((count_ + 1) * 5 > slots_.size() * 4) grow(idOf);
        const UUID id = idOf(element);
        size_t at = home(id);
        for (; used_[at]; at = next(at)) {
            if (idOf(slots_[at]) == id) {
                slots_[at] = element;
                return;
            }
        }
        slots_[at] = element;
        used_[at] = true;
        ++count_;
    }
    // Forgets the element's id when the index finds this element under it.
    void erase(Element element, const IdOf& idOf = {}) {
        if (slots_.empty()) return;
        const UUID id = idOf(element);
        size_t at = home(id);
        for (;; at = next(at)) {
            if (!used_[at]) return;
            if (idOf(slots_[at]) == id) break;
        }
        if (slots_[at] != element) return;
        // Moves back the elements after the hole that may not stay past it, so that
        // every element stays reachable from its home slot without markers.
        size_t hole = at;
        for (size_t from = next(hole); used_[from]; from = next(from)) {
            const size_t wanted = home(idOf(slots_[from]));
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
    // Replaces each element by `change(element)`, which leads to an element of the same id.
    template <class Change>
    void remap(const Change& change) {
        for (size_t i = 0; i < slots_.size(); ++i)
            if (used_[i]) slots_[i] = change(slots_[i]);
    }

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
    void grow(const IdOf& idOf) {
        auto old = std::move(slots_);
        auto oldUsed = std::move(used_);
        slots_.assign(old.empty() ? 16 : old.size() * 2, Element());
        used_.assign(slots_.size(), false);
        count_ = 0;
        for (size_t i = 0; i < old.size(); ++i)
            if (oldUsed[i]) set(old[i], idOf);
    }

    std::vector<Element> slots_;
    std::vector<bool> used_;
    size_t count_ = 0;
};

}  // namespace qg
