#include "Domain/PublicSuffixList.hpp"

#include "Support/UnicodeText.hpp"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace qg {

namespace resources {
// Generated at build time from the system's public_suffix_list.dat (core/Domain/resources.cmake).
extern const unsigned char publicSuffixListDat[];
extern const std::size_t publicSuffixListDatSize;
}  // namespace resources

// The rules as a trie of labels read from the right ("uk" -> "co" -> ...), so a lookup
// walks the host's labels once and stops at the first label no rule continues with.
// Edges live in one open-addressing table keyed by (parent node, label).
class PublicSuffixList::Index {
  public:
    enum Flag : uint8_t { rule = 1, wildcard = 2, exception = 4 };

    Index(const Set& rules, const Set& wildcards, const Set& exceptions) {
        flags_.push_back(0);  // root
        // Every label of every rule may become a node with its own edge, so the table is
        // sized by labels (a third full at most), not by rules.
        size_t labels = 0;
        for (const Set* set : {&rules, &wildcards, &exceptions})
            for (const auto& r : *set) labels += size_t(std::count(r.begin(), r.end(), '.')) + 1;
        size_t capacity = 64;
        while (capacity < labels * 3) capacity <<= 1;
        slots_.assign(capacity, Slot{});
        mask_ = uint32_t(capacity - 1);
        for (const auto& r : rules) add(r, rule);
        for (const auto& r : wildcards) add(r, wildcard);
        for (const auto& r : exceptions) add(r, exception);
    }

    static constexpr uint32_t none = UINT32_MAX;

    uint32_t child(uint32_t parent, std::string_view label) const {
        uint32_t h = hash(parent, label);
        uint32_t i = h & mask_;
        for (size_t probes = 0; probes < slots_.size(); ++probes, i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.child == none) return none;
            if (s.hash == h && s.parent == parent && s.length == label.size() &&
                std::string_view(labels_.data() + s.offset, s.length) == label)
                return s.child;
        }
        return none;
    }
    uint8_t flags(uint32_t node) const { return flags_[node]; }

  private:
    struct Slot {
        uint32_t hash = 0;
        uint32_t parent = 0;
        uint32_t child = none;
        uint32_t offset = 0;
        uint32_t length = 0;
    };

    static uint32_t hash(uint32_t parent, std::string_view label) {
        uint32_t h = 2166136261u ^ (parent * 0x9E3779B1u);
        for (unsigned char c : label) h = (h ^ c) * 16777619u;
        return h ^ (h >> 15);
    }

    void add(std::string_view suffix, Flag flag) {
        uint32_t node = 0;
        size_t end = suffix.size();
        while (true) {
            size_t dot = end == 0 ? std::string_view::npos : suffix.rfind('.', end - 1);
            size_t start = dot == std::string_view::npos ? 0 : dot + 1;
            node = insert(node, suffix.substr(start, end - start));
            if (dot == std::string_view::npos) break;
            end = dot;
        }
        flags_[node] |= flag;
    }

    uint32_t insert(uint32_t parent, std::string_view label) {
        if (auto existing = child(parent, label); existing != none) return existing;
        uint32_t h = hash(parent, label);
        uint32_t i = h & mask_;
        // The table is sized so that a free slot always exists; never probe past one round.
        for (size_t probes = 0; slots_[i].child != none; ++probes, i = (i + 1) & mask_)
            if (probes == slots_.size()) throw std::logic_error("public suffix table full");
        uint32_t node = uint32_t(flags_.size());
        flags_.push_back(0);
        slots_[i] = Slot{h, parent, node, uint32_t(labels_.size()), uint32_t(label.size())};
        labels_.append(label);
        return node;
    }

    std::vector<Slot> slots_;
    uint32_t mask_ = 0;
    std::vector<uint8_t> flags_;
    std::string labels_;
};

namespace {

// Strips white space (ASCII blanks and the Unicode space separators) from both ends.
std::string_view trimmed(std::string_view line) {
    auto spaceAt = [&](size_t i, bool fromEnd) -> size_t {
        // Returns the byte length of a space character at i (or ending at i when fromEnd), else 0.
        static constexpr std::string_view multi[] = {"\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
                                                     "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
                                                     "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
                                                     "\xE2\x80\x8A", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
        char c = fromEnd ? line[i - 1] : line[i];
        if (c == ' ' || c == '\t') return 1;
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

// Splits at every line break: LF, CR, CR LF, VT, FF, NEL, LS, PS; empty lines are dropped.
template <class F>
void forEachLine(std::string_view text, F&& f) {
    size_t start = 0;
    auto emit = [&](size_t end) {
        if (end > start) f(text.substr(start, end - start));
    };
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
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

}  // namespace

PublicSuffixList::PublicSuffixList() : index_(std::make_shared<Index>(rules_, wildcards_, exceptions_)) {}

PublicSuffixList::PublicSuffixList(std::string_view contents) {
    forEachLine(contents, [&](std::string_view raw) {
        auto line = trimmed(raw);
        if (line.empty() || line.starts_with("//")) return;
        auto token = UnicodeText::lowercased(line.substr(0, line.find(' ')));
        if (token.starts_with('!'))
            exceptions_.insert(token.substr(1));
        else if (token.starts_with("*."))
            wildcards_.insert(token.substr(2));
        else
            rules_.insert(std::move(token));
    });
    index_ = std::make_shared<Index>(rules_, wildcards_, exceptions_);
}

const PublicSuffixList& PublicSuffixList::shared() {
    // Never destroyed: pool jobs that outlive main may still read it.
    static const PublicSuffixList& list = *new const PublicSuffixList(std::string_view(
        reinterpret_cast<const char*>(resources::publicSuffixListDat), resources::publicSuffixListDatSize));
    return list;
}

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
    uint32_t node = 0;
    size_t end = host.size();
    size_t hitStart = std::string::npos;
    bool hitIsException = false;
    while (true) {
        size_t dot = host.rfind('.', end - 1);
        size_t start = dot == std::string::npos ? 0 : dot + 1;
        bool wildcardAbove = (index.flags(node) & Index::wildcard) != 0;
        uint32_t next = index.child(node, std::string_view(host).substr(start, end - start));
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
