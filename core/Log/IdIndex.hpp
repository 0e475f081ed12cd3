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
// The collection owns the ids; an element's id must not change while it is indexed. Each
// slot also keeps bits of its id's hash, so that a look-up reads the id of no element but
// those whose bits agree.
template <class Element, class IdOf = IdOfTarget>
class IdIndex {
  public:
    std::optional<Element> find(const UUID& id, const IdOf& idOf = {}) const {
        if (slots_.empty()) return std::nullopt;
        const uint32_t tag = tagOf(id);
        for (size_t at = home(tag);; at = next(at)) {
            if (tags_[at] == free) return std::nullopt;
            if (tags_[at] == tag && idOf(slots_[at]) == id) return slots_[at];
        }
    }
    // Indexes the element under its id, in place of any other element of that id.
    void set(Element element, const IdOf& idOf = {}) {
        if ((count_ + 1) * 5 > slots_.size() * 4) grow(idOf);
        const UUID id = idOf(element);
        place(element, tagOf(id), idOf, id);
    }
    // Forgets the element's id when the index finds this element under it.
    void erase(Element element, const IdOf& idOf = {}) {
        if (slots_.empty()) return;
        const UUID id = idOf(element);
        const uint32_t tag = tagOf(id);
        size_t at = home(tag);
        for (;; at = next(at)) {
            if (tags_[at] == free) return;
            if (tags_[at] == tag && idOf(slots_[at]) == id) break;
        }
        if (slots_[at] != element) return;
        // Moves back the elements after the hole that may not stay past it, so that
        // every element stays reachable from its home slot without markers.
        size_t hole = at;
        for (size_t from = next(hole); tags_[from] != free; from = next(from)) {
            const size_t wanted = home(tags_[from]);
            // `from` may move to the hole when its home is not in (hole, from].
            const bool stays = hole <= from ? (hole < wanted && wanted <= from) : (hole < wanted || wanted <= from);
            if (stays) continue;
            slots_[hole] = slots_[from];
            tags_[hole] = tags_[from];
            hole = from;
        }
        tags_[hole] = free;
        --count_;
    }
    void clear() {
        slots_ = {};
        tags_ = {};
        count_ = 0;
    }
    size_t size() const { return count_; }
    // Replaces each element by `change(element)`, which leads to an element of the same id.
    template <class Change>
    void remap(const Change& change) {
        for (size_t i = 0; i < slots_.size(); ++i)
            if (tags_[i] != free) slots_[i] = change(slots_[i]);
    }

  private:
    static constexpr uint32_t free = 0;  // the tag of an empty slot

    // Bits of the id's hash, never those of an empty slot; the slot an id is looked for
    // from is taken from them, so the table grows and closes its gaps without reading ids.
    static uint32_t tagOf(const UUID& id) {
        // Spreads the hash over the bits kept.
        uint64_t h = std::hash<UUID>{}(id);
        h ^= h >> 29;
        h *= 0x9E3779B97F4A7C15ull;
        h ^= h >> 32;
        return uint32_t(h) | 1u;
    }
    size_t home(uint32_t tag) const { return size_t(tag >> 1) & (slots_.size() - 1); }
    size_t next(size_t at) const { return (at + 1) & (slots_.size() - 1); }
    // Finds the element's slot from its tag; an id is read only where the tags agree.
    void place(Element element, uint32_t tag, const IdOf& idOf, std::optional<UUID> id = std::nullopt) {
        size_t at = home(tag);
        for (; tags_[at] != free; at = next(at)) {
            if (tags_[at] != tag) continue;
            if (!id) id = idOf(element);
            if (idOf(slots_[at]) == *id) {
                slots_[at] = element;
                return;
            }
        }
        slots_[at] = element;
        tags_[at] = tag;
        ++count_;
    }
    void grow(const IdOf& idOf) {
        auto old = std::move(slots_);
        auto oldTags = std::move(tags_);
        slots_.assign(old.empty() ? 16 : old.size() * 2, Element());
        tags_.assign(slots_.size(), free);
        count_ = 0;
        for (size_t i = 0; i < old.size(); ++i)
            if (oldTags[i] != free) place(old[i], oldTags[i], idOf);
    }

    std::vector<Element> slots_;
    std::vector<uint32_t> tags_;
    size_t count_ = 0;
};

}  // namespace qg
