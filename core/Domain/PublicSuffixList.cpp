#include "Domain/PublicSuffixList.hpp"

#include "Domain/PublicSuffixTables.hpp"
#include "Domain/Punycode.hpp"
#include "Support/UnicodeText.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <span>
#include <stdexcept>
#include <vector>

namespace qg {

class PublicSuffixList::Index {
  public:
    enum Flag : uint8_t { rule = 1, wildcard = 2, exception = 4 };
    using Slot = PublicSuffixTables::Slot;

    // The root alone, with room for `labels` labels of `text` bytes in all. The table has
    // a slot per label: rules share most of their labels (every ".uk" rule the "uk"
    // node), and the real list, its comments counted as labels, fills it to about a third.
    explicit Index(size_t labels = 0, size_t text = 0) {
        size_t capacity = 64;
        while (capacity <= labels) capacity <<= 1;
        ownSlots_.assign(capacity, Slot{none, 0});
        ownLabels_.reserve(text + text / 8);
        ownFlags_.assign(capacity + 1, 0);
        slots_ = ownSlots_;
        flags_ = ownFlags_;
        labels_ = ownLabels_;
        mask_ = uint32_t(capacity - 1);
        root_ = uint32_t(capacity);
    }

    // The tables as writeTables spelled them, read where they are.
    explicit Index(const PublicSuffixTables& tables)
        : slots_(tables.slots, tables.slotCount), flags_(tables.flags, tables.slotCount + 1),
          labels_(reinterpret_cast<const char*>(tables.labels), tables.labelsSize),
          mask_(uint32_t(tables.slotCount - 1)), root_(uint32_t(tables.slotCount)) {}

    // The spans point into the index itself, or into the tables it was made from.
    Index(const Index&) = delete;
    Index& operator=(const Index&) = delete;

    static constexpr uint32_t none = UINT32_MAX;

    uint32_t root() const { return root_; }

    // The label of `text` that ends at `end` (the text after the last dot before `end`, or
    // from the start), with its hash as a child of `parent`: one pass, from the right.
    struct Label {
        size_t start;
        uint32_t hash;
    };
    static Label labelBefore(uint32_t parent, std::string_view text, size_t end) {
        uint32_t h = 2166136261u ^ (parent * 0x9E3779B1u);
        size_t start = end;
        for (; start > 0 && text[start - 1] != '.'; --start)
            h = (h ^ static_cast<unsigned char>(text[start - 1])) * 16777619u;
        return {start, h ^ (h >> 15)};
    }

    // The child of `parent` by `label`, whose hash labelBefore gave.
    uint32_t child(uint32_t parent, std::string_view label, uint32_t hash) const {
        uint32_t i = hash & mask_;
        for (size_t probes = 0; probes < slots_.size(); ++probes, i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.parent == none) return none;
            if (s.parent == parent && labelAt(s.label) == label) return i;
        }
        return none;
    }
    uint8_t flags(uint32_t node) const { return flags_[node]; }

    // Marks the suffix (its labels read from the right) with the flag. The index must
    // have been made with room for its labels.
    void add(std::string_view suffix, Flag flag) {
        uint32_t node = root_;
        size_t end = suffix.size();
        while (true) {
            Label label = labelBefore(node, suffix, end);
            node = insert(node, suffix.substr(label.start, end - label.start), label.hash);
            if (label.start == 0) break;
            end = label.start - 1;
        }
        ownFlags_[node] |= flag;
    }

    // The tables as C++ definitions of the PublicSuffixTables `name`, which
    // Index(const PublicSuffixTables&) reads as they are.
    void writeTables(std::ostream& out, std::string_view name) const {
        out << "#include \"Domain/PublicSuffixTables.hpp\"\n\nnamespace qg {\nnamespace {\n\n"
            << "const PublicSuffixTables::Slot slots[] = {";
        for (size_t i = 0; i < slots_.size(); ++i)
            out << (i % 8 ? " " : "\n") << '{' << slots_[i].parent << ',' << slots_[i].label << "},";
        out << "\n};\n\nconst unsigned char flags[] = {";
        for (size_t i = 0; i < flags_.size(); ++i) out << (i % 32 ? "" : "\n") << unsigned(flags_[i]) << ',';
        // The labels as bytes, not a string literal: they hold any byte, and a literal
        // this long is more than some compilers take.
        out << "\n};\n\nconst unsigned char labels[] = {";
        for (size_t i = 0; i < labels_.size(); ++i)
            out << (i % 24 ? "" : "\n") << unsigned(static_cast<unsigned char>(labels_[i])) << ',';
        out << "\n};\n\n}  // namespace\n\nextern const PublicSuffixTables " << name << "{slots, " << slots_.size()
            << ", flags, labels, " << labels_.size() << "};\n\n}  // namespace qg\n";
    }

    // Every suffix that carries the flag, spelled as it was added.
    Set suffixes(Flag flag) const {
        Set out;
        for (uint32_t node = 0; node < slots_.size(); ++node) {
            if (!(flags_[node] & flag)) continue;
            std::string suffix;
            for (uint32_t at = node;; at = slots_[at].parent) {
                suffix += labelAt(slots_[at].label);
                if (slots_[at].parent == root_) break;
                suffix += '.';
            }
            out.insert(std::move(suffix));
        }
        return out;
    }

  private:
    // A label's length is kept in front of it, seven bits a byte, the last without the high bit.
    std::string_view labelAt(uint32_t at) const {
        size_t length = 0;
        for (int shift = 0;; shift += 7) {
            const auto byte = static_cast<unsigned char>(labels_[at++]);
            length |= size_t(byte & 0x7F) << shift;
            if (byte < 0x80) break;
        }
        return labels_.substr(at, length);
    }
    void keepLabel(std::string_view label) {
        size_t length = label.size();
        for (; length >= 0x80; length >>= 7) ownLabels_ += char(0x80 | (length & 0x7F));
        ownLabels_ += char(length);
        ownLabels_.append(label);
        labels_ = ownLabels_;
    }

    // The child of `parent` by `label`, made when missing. Edges are never removed, so the
    // first free slot of the probe sequence is where a missing edge goes.
    uint32_t insert(uint32_t parent, std::string_view label, uint32_t hash) {
        uint32_t i = hash & mask_;
        for (size_t probes = 0;; ++probes, i = (i + 1) & mask_) {
            // The table is sized so that a free slot always exists; never probe past one round.
            if (probes == slots_.size()) throw std::logic_error("public suffix table full");
            const Slot& s = slots_[i];
            if (s.parent == none) break;
            if (s.parent == parent && labelAt(s.label) == label) return i;
        }
        ownSlots_[i] = Slot{parent, uint32_t(labels_.size())};
        keepLabel(label);
        return i;
    }

    // What lookups read: the index's own tables while it is built from text, or tables
    // built into the program.
    std::span<const Slot> slots_;
    std::span<const uint8_t> flags_;  // by node: a slot, or the root
    std::string_view labels_;
    uint32_t mask_ = 0;
    uint32_t root_ = 0;
    std::vector<Slot> ownSlots_;
    std::vector<uint8_t> ownFlags_;
    std::string ownLabels_;
};

namespace {

// Strips white space (ASCII blanks and the Unicode space separators) from both ends.
std::string_view trimmed(std::string_view line) {
    auto plain = [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != ' ' && c != '\t'; };
    if (line.empty() || (plain(line.front()) && plain(line.back()))) return line;  // most lines
    auto spaceAt = [&](size_t i, bool fromEnd) -> size_t {
        // Returns the byte length of a space character at i (or ending at i when fromEnd), else 0.
        static constexpr std::string_view multi[] = {"\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
                                                     "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
                                                     "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
                                                     "\xE2\x80\x8A", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
        char c = fromEnd ? line[i - 1] : line[i];
        if (c == ' ' || c == '\t') return 1;
        // The other blanks are multi-byte: an ASCII byte is neither their first nor their last.
        if (static_cast<unsigned char>(c) < 0x80) return 0;
        for (auto m : multi) {
            if (fromEnd ? (i >= m.size() && line.substr(i - m.size(), m.size()) == m) : line.substr(i, m.size()) == m)
                return m.size();
        }
        return 0;
    };
    size_t b = 0, e = line.size();
    while (b < e) {
        size_t n = spaceAt(b, false);
        if (!n) break;
        b += n;
    }
    while (e > b) {
        size_t n = spaceAt(e, true);
        if (!n) break;
        e -= n;
    }
    return line.substr(b, e - b);
}

// The bytes a line break may begin with (LF, CR, VT, FF, and the first bytes of NEL, LS and PS).
constexpr auto mayBreak = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : {'\n', '\r', '\v', '\f'}) table[c] = true;
    table[0xC2] = table[0xE2] = true;
    return table;
}();

// Splits at every line break: LF, CR, CR LF, VT, FF, NEL, LS, PS; empty lines are dropped.
template <class F>
void forEachLine(std::string_view text, F&& f) {
    size_t start = 0;
    auto emit = [&](size_t end) {
        if (end > start) f(text.substr(start, end - start));
    };
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!mayBreak[c]) {  // most bytes
            ++i;
            continue;
        }
        size_t breakLength = 0;
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f')
            breakLength = 1;
        else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
            breakLength = 2;
        else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
            breakLength = 3;
        if (!breakLength) {
            ++i;
            continue;
        }
        emit(i);
        i += breakLength;
        start = i;
    }
    emit(text.size());
}

// The child of `node` by the other form of `label`: its Unicode form for an ASCII-compatible
// ("xn--") label, its ASCII form for one with other letters. A host and the list may write
// an international label either way, and both forms name the same label.
uint32_t childByOtherForm(const PublicSuffixList::Index& index, uint32_t node, std::string_view label) {
    auto international = [](std::string_view text) {
        return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    };
    std::optional<std::string> other;
    if (label.starts_with("xn--"))
        other = Punycode::toUnicode(label);
    else if (international(label))
        other = Punycode::toASCII(label);
    // An "xn--" label whose letters are all ASCII ("xn--c-" for "c") is no ASCII form of
    // an international label: it names itself only.
    if (!other || other->empty() || *other == label || !(international(label) || international(*other)) ||
        other->find('.') != std::string::npos)
        return PublicSuffixList::Index::none;
    auto hash = PublicSuffixList::Index::labelBefore(node, *other, other->size()).hash;
    return index.child(node, *other, hash);
}

}  // namespace

PublicSuffixList::PublicSuffixList() : index_(std::make_shared<Index>()) {}

PublicSuffixList::PublicSuffixList(std::string_view contents) {
    // A rule has no more labels than dots plus one, and no more rules than lines: the
    // index is made once, for that many, before any rule goes in.
    size_t labels = 1;
    for (char c : contents) labels += size_t(c == '.') + size_t(mayBreak[static_cast<unsigned char>(c)]);
    auto index = std::make_shared<Index>(labels, contents.size());
    std::string lowered;
    forEachLine(contents, [&](std::string_view raw) {
        auto line = trimmed(raw);
        if (line.empty() || line.starts_with("//")) return;
        auto token = line.substr(0, line.find(' '));
        if (std::any_of(token.begin(), token.end(),
                        [](char c) { return (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80; })) {
            lowered = UnicodeText::lowercased(token);
            token = lowered;
        }
        if (token.starts_with('!'))
            index->add(token.substr(1), Index::exception);
        else if (token.starts_with("*."))
            index->add(token.substr(2), Index::wildcard);
        else
            index->add(token, Index::rule);
    });
    index_ = std::move(index);
}

PublicSuffixList::Set PublicSuffixList::rules() const { return index_->suffixes(Index::rule); }
PublicSuffixList::Set PublicSuffixList::wildcards() const { return index_->suffixes(Index::wildcard); }
PublicSuffixList::Set PublicSuffixList::exceptions() const { return index_->suffixes(Index::exception); }

PublicSuffixList::PublicSuffixList(const PublicSuffixTables& tables) : index_(std::make_shared<const Index>(tables)) {}

void PublicSuffixList::writeTables(std::ostream& out, std::string_view name) const { index_->writeTables(out, name); }

bool PublicSuffixList::isIPAddress(std::string_view host) {
    if (host.find(':') != std::string_view::npos) return true;
    int pieces = 0;
    size_t start = 0;
    while (true) {
        size_t dot = host.find('.', start);
        auto piece = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (piece.empty() || ++pieces > 4) return false;
        unsigned value = 0;
        for (char c : piece) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + unsigned(c - '0');
            if (value > 255) return false;
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return pieces == 4;
}

std::optional<std::string> PublicSuffixList::registrableDomain(std::string_view hostText) const {
    std::string host = UnicodeText::lowercased(hostText);
    if (!host.empty() && host.back() == '.') host.pop_back();
    if (host.empty()) return std::nullopt;
    if (isIPAddress(host)) return host;
    if (host.front() == '.' || host.back() == '.' || host.find("..") != std::string::npos) return std::nullopt;

    // Walk the labels from the right. At label i (its candidate suffix C(i) starting at
    // `start`), a hit is an exception on C(i), a rule on C(i), or a wildcard on C(i+1).
    // The leftmost hit (the longest candidate) decides.
    const Index& index = *index_;
    uint32_t node = index.root();
    size_t end = host.size();
    size_t hitStart = std::string::npos;
    bool hitIsException = false;
    while (true) {
        auto [start, hash] = Index::labelBefore(node, host, end);
        bool wildcardAbove = (index.flags(node) & Index::wildcard) != 0;
        const auto label = std::string_view(host).substr(start, end - start);
        uint32_t next = index.child(node, label, hash);
        if (next == Index::none) next = childByOtherForm(index, node, label);
        uint8_t flags = next == Index::none ? 0 : index.flags(next);
        if (flags & Index::exception) {
            hitStart = start;
            hitIsException = true;
        } else if ((flags & Index::rule) || wildcardAbove) {
            hitStart = start;
            hitIsException = false;
        }
        if (next == Index::none || start == 0) break;
        node = next;
        end = start - 1;
    }

    if (hitStart == std::string::npos) {
        // The implicit rule "*": the last label is a public suffix.
        size_t last = host.rfind('.');
        if (last == std::string::npos) return std::nullopt;
        size_t before = last == 0 ? std::string::npos : host.rfind('.', last - 1);
        return before == std::string::npos ? host : host.substr(before + 1);
    }
    if (hitIsException) return hitStart == 0 ? host : host.substr(hitStart);
    if (hitStart == 0) return std::nullopt;
    size_t before = hitStart >= 2 ? host.rfind('.', hitStart - 2) : std::string::npos;
    return before == std::string::npos ? host : host.substr(before + 1);
}

}  // namespace qg
