/*
 * Holds the log's entries as encoded text and keeps what is derived from them in step: the id
 * index, the decoded copies, the usage counts and the total text size. Entries come in through
 * append or takeAfter, change through replace or put, and leave through erase. The index stores
 * positions and reads the ids back from the text, so a slot must hold its entry whenever its id is
 * indexed or forgotten.
 */
#include "Log/LogTable.hpp"

#include "Log/LogCodec.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace qg {

namespace {

// The decoded copy of an entry kept with its text: what decoding the text gives, the time
// as the file holds it.
LogEntry decodedCopy(const LogEntry& entry) {
    LogEntry copy = entry;
    // Through the file's form of the time and back, so that the copy equals what parsing the text
    // would give.
    copy.receivedAt = Time::fromReferenceSeconds(Time::toReferenceSeconds(entry.receivedAt));
    return copy;
}

}  // namespace

StoredEntry StoredEntry::of(const LogEntry& entry, bool keepDecoded, TextBlocks* blocks) {
    bool exact = true;
    const auto json = LogCodec::encode(entry, exact);
    StoredEntry out;
    static_cast<TextPiece&>(out) = blocks ? blocks->add(json) : TextPiece(json);
    out.state = uint8_t(entry.status);
    static_assert(uint8_t(DecisionStatus::ignored) <= statusBits);
    // The copy is kept only when it is what decoding the text gives.
    if (keepDecoded && exact && entry.status == DecisionStatus::pending) out.state |= copyMark;
    out.receivedAt = entry.receivedAt;
    return out;
}

UUID StoredEntry::id() const {
    // Every text of ours begins {"id":"ID", as LogCodec writes it.
    static constexpr size_t from = std::string_view("{\"id\":\"").size();
    const auto text = view();
    // The prefix takes 7 characters and the id 36: a text under 43 characters, like an id that
    // does not parse, gives the empty UUID.
    if (text.size() < from + 36) return {};
    return UUID::parse(text.substr(from, 36)).value_or(UUID{});
}

std::optional<LogEntry> LogTable::decode(const StoredEntry& stored) const {
    // The mark alone is not relied on: when no copy is found, the text is parsed.
    if (stored.keepsCopy())
        if (auto copy = copies.find(stored.id()); copy != copies.end()) return copy->second;
    try {
        return LogEntry::fromJSON(nlohmann::json::parse(stored.json().view()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void LogTable::decodeInto(std::vector<LogEntry>& out, const StoredEntry& stored) const {
    if (auto entry = decode(stored)) out.push_back(std::move(*entry));
}

LogTable::Entries::iterator LogTable::find(const UUID& id) {
    const auto at = byID.find(id, idAt());
    return at ? entries.iteratorAt(*at) : entries.end();
}

void LogTable::count(const LogEntry& entry, long long delta) {
    // Lowered whichever way `delta` goes and not raised when an entry leaves, so it stays a lower
    // bound.
    if (entry.status != DecisionStatus::pending) oldestDecided = std::min(oldestDecided, entry.receivedAt);
    auto key = PickerOrdering::usageKey(entry);
    if (!key) return;
    auto& uses = usage[*key];
    uses += delta;
    if (uses <= 0) usage.erase(*key);
}

void LogTable::append(StoredEntry stored, const LogEntry& decoded) {
    count(decoded, 1);
    encodedBytes += stored.json().size();
    if (stored.keepsCopy()) copies.insert_or_assign(decoded.id, decodedCopy(decoded));
    // Before the new entry goes in, as tidying may move the entries: the position indexed below is
    // then the final one.
    tidy();
    entries.push_back(std::move(stored));
    // An id met twice (a file edited by hand) is found at its newest entry.
    byID.set(uint32_t(std::prev(entries.end()).position()), idAt());
}

void LogTable::replace(Entries::iterator at, const LogEntry& old, const LogEntry& entry, bool keepDecoded) {
    count(old, -1);
    count(entry, 1);
    put(at, StoredEntry::of(entry, keepDecoded), entry);
}

// Leaves the usage counts alone, which `replace` adjusts before calling this. The slot keeps its
// position, so the index needs no update. The old size and id are read before the slot is
// overwritten.
void LogTable::put(Entries::iterator at, StoredEntry stored, const LogEntry& decoded) {
    encodedBytes -= at->json().size();
    if (at->keepsCopy()) copies.erase(at->id());
    if (stored.keepsCopy()) copies.insert_or_assign(decoded.id, decodedCopy(decoded));
    *at = std::move(stored);
    encodedBytes += at->json().size();
}

LogTable::Entries::iterator LogTable::erase(Entries::iterator at) {
    // Decoded first, since `forget` drops the copy this may read. An entry that does not decode
    // leaves the counts as they are.
    if (auto old = decode(*at)) count(*old, -1);
    encodedBytes -= at->json().size();
    // Before the slot is emptied, because the index reads the id from its text.
    forget(at);
    return entries.erase(at);
}

// Takes the entry out of the copies and the index only; its slot, usage count and text size are
// left to the caller.
void LogTable::forget(Entries::iterator at) {
    if (at->keepsCopy()) copies.erase(at->id());
    byID.erase(uint32_t(at.position()), idAt());
}

void LogTable::clear() {
    entries.clear();
    byID.clear();
    copies.clear();
    usage.clear();
    oldestDecided = Timestamp::max();
    encodedBytes = 0;
}

void LogTable::tidy() {
    const size_t gaps = entries.span() - entries.size();
    // Positions are kept in 32 bits: they start over from 0 before they would pass it.
    const bool far = entries.end().position() >= std::numeric_limits<uint32_t>::max() - 1;
    // With 3000 entries, 1500 gaps are left alone; with 1200 entries, 1200 gaps are closed.
    if (!far && (gaps < 1024 || gaps < entries.size())) return;
    const size_t first = entries.begin().position();
    // Maps each old position, counted from the first entry's, to its new one, so the index can be
    // corrected without reading any text.
    std::vector<uint32_t> moved(entries.span());
    entries.compact([&](size_t from, size_t to) { moved[from - first] = uint32_t(to); });
    byID.remap([&](uint32_t at) { return moved[at - first]; });
}

// Positions in `later` mean nothing here, so each entry is indexed anew where it lands. Where both
// tables have a copy for an id, the later one wins.
void LogTable::takeAfter(LogTable&& later) {
    tidy();
    for (auto& s : later.entries) {
        entries.push_back(std::move(s));
        byID.set(uint32_t(std::prev(entries.end()).position()), idAt());
    }
    for (auto& [id, copy] : later.copies) copies.insert_or_assign(id, std::move(copy));
    for (const auto& [key, uses] : later.usage) usage[key] += uses;
    oldestDecided = std::min(oldestDecided, later.oldestDecided);
    encodedBytes += later.encodedBytes;
    later.clear();
}

std::vector<TextPiece> LogTable::texts() const {
    std::vector<TextPiece> out;
    out.reserve(entries.size());
    for (const auto& s : entries) out.push_back(s.json());
    return out;
}

}  // namespace qg
