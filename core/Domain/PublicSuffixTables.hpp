#pragma once

#include <cstddef>
#include <cstdint>

namespace qg {

// The lookup tables of a public suffix list, as PublicSuffixList::writeTables spells
// them: the list built into the core is parsed when the program is built, and read in
// place when it runs.
struct PublicSuffixTables {
    struct Slot {
        uint32_t parent;  // UINT32_MAX: a free slot
        uint32_t label;   // where its label is kept in `labels`
    };
    const Slot* slots;  // slotCount of them, a power of two
    std::size_t slotCount;
    const unsigned char* flags;   // slotCount + 1: by node, the root last
    const unsigned char* labels;  // each label's length (seven bits a byte), then its bytes
    std::size_t labelsSize;
};

}  // namespace qg
