#pragma once

#include "Log/IdIndex.hpp"
#include "Log/LogEntry.hpp"
#include "Log/PickerOrdering.hpp"
#include "Log/SlotArray.hpp"
#include "Log/TextBlocks.hpp"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace qg {

// An entry of the log as its encoded JSON text, with what pruning and listing need to know of it.
// The text is shared with the writer, which writes the file from it without a copy;
// the entries loaded from the file share a few large blocks of text. The id is read
// from the text, which begins with it.
// A link this run is deciding also keeps its entry decoded (in LogTable::copies), as the
// updates that follow read it.
// The status and the marks come right after the text's piece, in the room its end
// leaves, which keeps an entry within 24 bytes.
struct StoredEntry : TextPiece {
    static constexpr uint8_t statusBits = 0x0F;
    static constexpr uint8_t copyMark = 0x40;    // its decoded copy is kept
    static constexpr uint8_t vacantMark = 0x80;  // the slot of a removed entry
    uint8_t state = 0;
    Timestamp receivedAt;

    // With `keepDecoded`, a pending entry keeps its decoded copy (marked so: the table keeps
    // it). With `blocks`, the text goes into their current block rather than one of its own.
    static StoredEntry of(const LogEntry& entry, bool keepDecoded = false, TextBlocks* blocks = nullptr);

    DecisionStatus status() const { return DecisionStatus(state & statusBits); }
    bool keepsCopy() const { return (state & copyMark) != 0; }
    UUID id() const;
    const TextPiece& json() const { return *this; }
    bool vacant() const { return (state & vacantMark) != 0; }
    void vacate() {
        static_cast<TextPiece&>(*this) = TextPiece();
        state = vacantMark;
    }
};
static_assert(sizeof(StoredEntry) <= 24, "an entry grew past 24 bytes");

// Entries and what is counted over them: oldest first, each also found by its id
// (through its position). The entries sit in chunks of slots, without a link or an
// allocation each.
struct LogTable {
    using Entries = SlotArray<StoredEntry>;
    // The id of the entry at a position of `entries`.
    struct IdAt {
        const Entries* entries = nullptr;
        UUID operator()(uint32_t at) const { return entries->at(at).id(); }
    };
    Entries entries;
    IdIndex<uint32_t, IdAt> byID;
    // The decoded entries of the entries that keep a copy (StoredEntry::keepsCopy).
    std::unordered_map<UUID, LogEntry> copies;
    PickerOrdering::Usage usage;
    // No decided entry was received before this (it may be earlier than the oldest):
    // pruning has nothing to do while the cutoff is not past it.
    Timestamp oldestDecided = Timestamp::max();
    size_t encodedBytes = 0;  // of every entry's text

    IdAt idAt() const { return {&entries}; }
    Entries::iterator find(const UUID& id);
    Entries::const_iterator find(const UUID& id) const { return const_cast<LogTable*>(this)->find(id); }
    // `decoded` is what `stored` holds.
    void append(StoredEntry stored, const LogEntry& decoded);
    void replace(Entries::iterator at, const LogEntry& old, const LogEntry& entry, bool keepDecoded = false);
    // Puts `stored` (of `decoded`) in the place of the entry at `at`, of the same id.
    void put(Entries::iterator at, StoredEntry stored, const LogEntry& decoded);
    Entries::iterator erase(Entries::iterator at);
    void forget(Entries::iterator at);
    void count(const LogEntry& entry, long long delta);
    void clear();
    // Takes `later`'s entries after its own.
    void takeAfter(LogTable&& later);
    // The entry a stored text holds; nothing when it does not decode (never for text of ours).
    std::optional<LogEntry> decode(const StoredEntry& stored) const;
    // Appends what the entry decodes to, if anything.
    void decodeInto(std::vector<LogEntry>& out, const StoredEntry& stored) const;
    // Closes the gaps removed entries left, once they take more room than the entries.
    void tidy();
    // The entries' texts, for a write of the whole file that copies none of them.
    std::vector<TextPiece> texts() const;
};

}  // namespace qg
