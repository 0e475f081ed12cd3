#include "Support/RegexLiteral.hpp"

#include <algorithm>
#include <cstring>

namespace qg::Regex {

namespace {

constexpr size_t npos = std::string_view::npos;

bool isAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isMeta(char c) { return c != '\0' && std::strchr("\\^$.|?*+()[]{}", c) != nullptr; }

// Index after the "]" that closes the set opening at `i`; npos when unclear.
size_t afterSet(std::string_view p, size_t i) {
    size_t j = i + 1;
    if (j < p.size() && p[j] == '^') ++j;
    if (j < p.size() && p[j] == ']') return npos;  // a leading "]": leave such sets alone
    int depth = 1;
    for (; j < p.size(); ++j) {
        if (p[j] == '\\') {
            ++j;
        } else if (p[j] == '[') {
            ++depth;
        } else if (p[j] == ']' && --depth == 0) {
            return j + 1;
        }
    }
    return npos;
}

// Index after the ")" that closes the group opening at `i`; npos when unbalanced.
size_t afterGroup(std::string_view p, size_t i) {
    int depth = 0;
    for (size_t j = i; j < p.size(); ++j) {
        if (p[j] == '\\') {
            ++j;
        } else if (p[j] == '[') {
            j = afterSet(p, j);
            if (j == npos) return npos;
            --j;
        } else if (p[j] == '(') {
            ++depth;
        } else if (p[j] == ')' && --depth == 0) {
            return j + 1;
        }
    }
    return npos;
}

// Index after a quantifier at `j` (with its lazy or possessive mark), `j` itself
// when there is none; npos for an unclosed interval.
size_t afterQuantifier(std::string_view p, size_t j) {
    if (j >= p.size()) return j;
    if (p[j] == '?' || p[j] == '*' || p[j] == '+') {
        ++j;
    } else if (p[j] == '{') {
        j = p.find('}', j);
        if (j == npos) return npos;
        ++j;
    } else {
        return j;
    }
    if (j < p.size() && (p[j] == '?' || p[j] == '+')) ++j;
    return j;
}

}  // namespace

std::string requiredLiteral(std::string_view p) {
    std::string best, run;
    auto endRun = [&] {
        if (run.size() > best.size()) best = run;
        run.clear();
    };
    size_t i = 0;
    // An item that matches no fixed text: ends the run; its quantifier is skipped.
    auto item = [&](size_t next) {
        endRun();
        i = afterQuantifier(p, next);
    };
    // A literal character: part of the run unless a quantifier may drop it; with
    // "+" it is required but what follows need not be next to it.
    auto literal = [&](char c, size_t next) {
        if (next < p.size() && (p[next] == '?' || p[next] == '*' || p[next] == '{')) {
            item(next);
        } else if (next < p.size() && p[next] == '+') {
            run += c;
            item(next);
        } else {
            run += c;
            i = next;
        }
    };
    while (i < p.size() && i != npos) {
        char c = p[i];
        if (c == '\\') {
            if (i + 1 >= p.size()) return {};
            char e = p[i + 1];
            if (static_cast<unsigned char>(e) >= 0x80) return {};
            if (isAlnum(e)) {
                // Classes and boundaries that take nothing after them; any other
                // lettered escape may stand for a character or read further.
                if (!std::strchr("dDwWsSbBhHvV", e)) return {};
                item(i + 2);
            } else {
                literal(e, i + 2);
            }
        } else if (c == '(') {
            if (i + 1 < p.size() && p[i + 1] == '?' && !(i + 2 < p.size() && p[i + 2] == ':')) return {};
            size_t end = afterGroup(p, i);
            if (end == npos) return {};
            item(end);
        } else if (c == '[') {
            size_t end = afterSet(p, i);
            if (end == npos) return {};
            item(end);
        } else if (c == '.' || c == '^' || c == '$') {
            item(i + 1);
        } else if (c >= 0x20 && c < 0x7F && !isMeta(c)) {
            literal(c, i + 1);
        } else {
            return {};  // "|" at the top level, stray closers and quantifiers, other bytes
        }
    }
    if (i == npos) return {};
    endRun();
    return best;
}

namespace {

// Reads a pattern for anchoredMatchBound; `failed` once it meets anything it does not know.
class BoundReader {
  public:
    explicit BoundReader(std::string_view p) : p_(p) {}

    std::optional<size_t> bound() {
        size_t length = alternatives(0);
        if (failed_ || i_ != p_.size() || topLevelChoice_) return std::nullopt;
        return length;
    }

  private:
    static constexpr size_t limit = 1u << 16;

    size_t fail() {
        failed_ = true;
        return 0;
    }
    size_t sum(size_t a, size_t b) { return a + b > limit ? fail() : a + b; }

    // Alternatives up to the ")" that ends the group (not consumed) or the end.
    size_t alternatives(int depth) {
        size_t best = 0, run = 0;
        while (!failed_ && i_ < p_.size()) {
            char c = p_[i_];
            if (c == ')') {
                if (depth == 0) return fail();
                break;
            }
            if (c == '|') {
                if (depth == 0) topLevelChoice_ = true;
                best = std::max(best, run);
                run = 0;
                ++i_;
                continue;
            }
            size_t atom = item(depth);
            run = sum(run, quantified(atom));
        }
        return std::max(best, run);
    }

    size_t item(int depth) {
        char c = p_[i_];
        if (c == '(') {
            ++i_;
            if (i_ < p_.size() && p_[i_] == '?') {
                // Non-capturing, atomic and named groups only.
                if (i_ + 1 < p_.size() && (p_[i_ + 1] == ':' || p_[i_ + 1] == '>')) {
                    i_ += 2;
                } else if (i_ + 2 < p_.size() && p_[i_ + 1] == '<' && isAlnum(p_[i_ + 2])) {
                    size_t close = p_.find('>', i_);
                    if (close == npos) return fail();
                    i_ = close + 1;
                } else {
                    return fail();
                }
            }
            size_t inner = alternatives(depth + 1);
            if (failed_ || i_ >= p_.size() || p_[i_] != ')') return fail();
            ++i_;
            return inner;
        }
        if (c == '[') {
            size_t end = afterSet(p_, i_);
            if (end == npos) return fail();
            i_ = end;
            return 1;
        }
        if (c == '\\') return escape();
        if (c == '^' || c == '$') {
            ++i_;
            return 0;
        }
        if (c == '*' || c == '+' || c == '?' || c == '{') return fail();
        // One character, whatever its UTF-8 length.
        ++i_;
        while (i_ < p_.size() && (static_cast<unsigned char>(p_[i_]) & 0xC0) == 0x80) ++i_;
        return 1;
    }

    size_t escape() {
        if (i_ + 1 >= p_.size()) return fail();
        char e = p_[i_ + 1];
        i_ += 2;
        auto skipBraces = [&] {
            if (i_ >= p_.size() || p_[i_] != '{') return false;
            size_t close = p_.find('}', i_);
            if (close == npos) return false;
            i_ = close + 1;
            return true;
        };
        switch (e) {
        case 'b':
        case 'B':
        case 'A':
        case 'z':
        case 'Z':
        case 'G': return 0;
        case 'R': return 2;
        case 'p':
        case 'P':
            if (!skipBraces()) ++i_;
            return 1;
        case 'N': return skipBraces() ? 1 : fail();
        case 'x':
            if (!skipBraces()) i_ += 2;
            return 1;
        case 'u': i_ += 4; return 1;
        case 'U': i_ += 8; return 1;
        case 'c': ++i_; return 1;
        case '0':
            for (int k = 0; k < 3 && i_ < p_.size() && p_[i_] >= '0' && p_[i_] <= '7'; ++k) ++i_;
            return 1;
        default: break;
        }
        if ((e >= '1' && e <= '9') || e == 'k' || e == 'Q' || e == 'E' || e == 'X') return fail();
        while (i_ < p_.size() && (static_cast<unsigned char>(p_[i_]) & 0xC0) == 0x80) ++i_;
        return 1;
    }

    // The item's length under the quantifier that follows it, if any.
    size_t quantified(size_t atom) {
        if (failed_ || i_ >= p_.size()) return atom;
        size_t times = 1;
        char c = p_[i_];
        if (c == '*' || c == '+') return fail();
        if (c == '?') {
            ++i_;
        } else if (c == '{') {
            size_t close = p_.find('}', i_);
            if (close == npos) return fail();
            std::string_view range = p_.substr(i_ + 1, close - i_ - 1);
            size_t comma = range.find(',');
            std::string_view most = comma == npos ? range : range.substr(comma + 1);
            if (most.empty() || most.size() > 5) return fail();
            times = 0;
            for (char d : most) {
                if (d < '0' || d > '9') return fail();
                times = times * 10 + size_t(d - '0');
            }
            i_ = close + 1;
        } else {
            return atom;
        }
        if (i_ < p_.size() && (p_[i_] == '?' || p_[i_] == '+')) ++i_;
        return atom && times > limit / atom ? fail() : atom * times;
    }

    std::string_view p_;
    size_t i_ = 0;
    bool failed_ = false;
    bool topLevelChoice_ = false;
};

}  // namespace

std::optional<size_t> anchoredMatchBound(std::string_view pattern) {
    if (!pattern.starts_with("^") && !pattern.starts_with("\\A")) return std::nullopt;
    auto length = BoundReader(pattern).bound();
    if (!length) return std::nullopt;
    return *length * 3;
}

namespace {

// Whether the pattern has "|" outside groups and sets, or anything that makes that unclear
// (unbalanced groups or sets, stray closers, an escape at the end).
bool topLevelChoiceOrUnclear(std::string_view p) {
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i] == '\\') {
            if (++i >= p.size()) return true;
        } else if (p[i] == '[') {
            size_t end = afterSet(p, i);
            if (end == npos) return true;
            i = end - 1;
        } else if (p[i] == '(') {
            size_t end = afterGroup(p, i);
            if (end == npos) return true;
            i = end - 1;
        } else if (p[i] == '|' || p[i] == ')') {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string anchoredLiteralPrefix(std::string_view p) {
    size_t i = 0;
    if (p.starts_with("^"))
        i = 1;
    else if (p.starts_with("\\A"))
        i = 2;
    else
        return {};
    // Inline flags (free spacing, comments) and quoting change how the rest is read.
    for (size_t at = p.find("(?"); at != npos; at = p.find("(?", at + 1))
        if (p.substr(at, 3) != "(?:") return {};
    if (p.find("\\Q") != npos || topLevelChoiceOrUnclear(p)) return {};
    std::string prefix;
    while (i < p.size()) {
        char c = p[i];
        size_t next = i + 1;
        if (c == '\\') {
            if (i + 1 >= p.size()) break;
            c = p[i + 1];
            // Only an escaped punctuation character stands for itself.
            if (static_cast<unsigned char>(c) >= 0x80 || isAlnum(c) || c < 0x20 || c == 0x7F) break;
            next = i + 2;
        } else if (c < 0x20 || c >= 0x7F || isMeta(c)) {
            break;
        }
        // A quantifier that may drop the character ends the prefix before it; after "+" the
        // character is there at least once, and what follows need not be next to it.
        if (next < p.size() && (p[next] == '?' || p[next] == '*' || p[next] == '{')) break;
        prefix += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        if (next < p.size() && p[next] == '+') break;
        i = next;
    }
    return prefix;
}

bool containsIgnoringASCIICase(std::string_view text, std::string_view literal) {
    if (literal.empty()) return true;
    if (literal.size() > text.size()) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    const char first = lower(literal[0]);
    for (size_t start = 0; start + literal.size() <= text.size(); ++start) {
        if (lower(text[start]) != first) continue;
        size_t k = 1;
        while (k < literal.size() && lower(text[start + k]) == lower(literal[k])) ++k;
        if (k == literal.size()) return true;
    }
    return false;
}

}  // namespace qg::Regex
