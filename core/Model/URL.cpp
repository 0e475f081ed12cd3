#include "Model/URL.hpp"

#include "Support/UnicodeText.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace qg {

namespace {

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool validScheme(std::string_view s) {
    if (s.empty() || !isAlpha(s[0])) return false;
    for (char c : s)
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

// A "%" at `at` followed by two hex digits.
bool isEscape(std::string_view s, size_t at) {
    return at + 2 < s.size() && hexValue(s[at + 1]) >= 0 && hexValue(s[at + 2]) >= 0;
}

// What a character is to the parse's first pass.
enum class CharacterClass : uint8_t { ordinary, refused, percent, colon, delimiter };

constexpr std::array<CharacterClass, 256> characterClasses = [] {
    std::array<CharacterClass, 256> table{};
    for (int c = 0; c <= 0x20; ++c) table[size_t(c)] = CharacterClass::refused;
    table[0x7f] = CharacterClass::refused;
    table['%'] = CharacterClass::percent;
    table[':'] = CharacterClass::colon;
    table['/'] = table['?'] = table['#'] = CharacterClass::delimiter;
    return table;
}();

// Whether one of the eight characters of `word` may be a blank, a control character or
// "%" (a word without any is never taken for one with some; the converse may happen).
constexpr bool mayHoldRefusedOrPercent(uint64_t word) {
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    const auto zeroByte = [](uint64_t x) { return (x - ones) & ~x & highs; };
    const uint64_t below = (word - ones * 0x21) & ~word & highs;  // a byte under 0x21
    return (below | zeroByte(word ^ (ones * 0x7f)) | zeroByte(word ^ (ones * '%'))) != 0;
}

// Splits "user:password@host:port" into its parts; false when the port is malformed.
// An empty port after the colon ("host:/") means the scheme's default port.
bool parseAuthority(std::string_view authority, URLParts& parts) {
    auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
        auto userinfo = authority.substr(0, at);
        auto colon = userinfo.find(':');
        if (colon == std::string_view::npos) {
            parts.user = std::string(userinfo);
        } else {
            parts.user = std::string(userinfo.substr(0, colon));
            parts.password = std::string(userinfo.substr(colon + 1));
        }
        authority = authority.substr(at + 1);
    }
    std::string_view hostPort = authority;
    std::string_view portText;
    bool hasPort = false;
    if (!hostPort.empty() && hostPort.front() == '[') {
        auto close = hostPort.find(']');
        if (close == std::string_view::npos) return false;
        auto rest = hostPort.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            hasPort = true;
            portText = rest.substr(1);
        }
        hostPort = hostPort.substr(0, close + 1);
    } else {
        // Outside brackets a host holds no colon: the first one starts the port, and a
        // second colon makes the port malformed.
        auto colon = hostPort.find(':');
        if (colon != std::string_view::npos) {
            hasPort = true;
            portText = hostPort.substr(colon + 1);
            hostPort = hostPort.substr(0, colon);
        }
    }
    parts.host = std::string(hostPort);
    if (hasPort && !portText.empty()) {
        if (portText.size() > 5) return false;
        int port = 0;
        for (char c : portText) {
            if (!isDigit(c)) return false;
            port = port * 10 + (c - '0');
        }
        if (port > 65535) return false;
        parts.port = port;
    }
    return true;
}

}  // namespace

std::string URLParts::text() const {
    std::string out;
    if (scheme) {
        out += *scheme;
        out += ':';
    }
    if (hasAuthority) {
        out += "//";
        if (user) {
            out += *user;
            if (password) {
                out += ':';
                out += *password;
            }
            out += '@';
        }
        out += host;
        if (port) {
            out += ':';
            out += std::to_string(*port);
        }
    }
    out += path;
    if (query) {
        out += '?';
        out += *query;
    }
    if (fragment) {
        out += '#';
        out += *fragment;
    }
    return out;
}

std::optional<URL> URL::parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // One pass over the text: no blank or control character, every "%" an escape, and
    // where the first ":" and the first "/", "?" or "#" are. Up to that delimiter each
    // character is looked up in a table; after it only blanks, control characters and
    // "%" matter, and eight characters at a time without any of them are passed at once.
    size_t colon = std::string_view::npos, delim = std::string_view::npos;
    size_t i = 0;
    for (; i < text.size() && delim == std::string_view::npos; ++i) {
        switch (characterClasses[static_cast<unsigned char>(text[i])]) {
        case CharacterClass::ordinary: continue;
        case CharacterClass::refused: return std::nullopt;
        case CharacterClass::percent:
            if (!isEscape(text, i)) return std::nullopt;
            break;
        case CharacterClass::colon:
            if (colon == std::string_view::npos) colon = i;
            break;
        case CharacterClass::delimiter: delim = i; break;
        }
    }
    while (i < text.size()) {
        if (i + 8 <= text.size()) {
            uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if (!mayHoldRefusedOrPercent(word)) {
                i += 8;
                continue;
            }
        }
        for (const size_t end = std::min(i + 8, text.size()); i < end; ++i) {
            const CharacterClass kind = characterClasses[static_cast<unsigned char>(text[i])];
            if (kind == CharacterClass::refused || (kind == CharacterClass::percent && !isEscape(text, i)))
                return std::nullopt;
        }
    }

    URLParts parts;
    std::string_view rest = text;

    // Scheme: letters, digits, "+", "-", "." before the first ":" that comes before any "/", "?" or "#".
    if (colon != std::string_view::npos && (delim == std::string_view::npos || colon < delim)) {
        auto candidate = rest.substr(0, colon);
        if (!validScheme(candidate)) return std::nullopt;
        parts.scheme = std::string(candidate);
        rest = rest.substr(colon + 1);
    }
    auto hashPos = rest.find('#');
    if (hashPos != std::string_view::npos) {
        parts.fragment = std::string(rest.substr(hashPos + 1));
        rest = rest.substr(0, hashPos);
    }
    auto queryPos = rest.find('?');
    if (queryPos != std::string_view::npos) {
        parts.query = std::string(rest.substr(queryPos + 1));
        rest = rest.substr(0, queryPos);
    }
    if (rest.substr(0, 2) == "//") {
        parts.hasAuthority = true;
        rest = rest.substr(2);
        auto slash = rest.find('/');
        auto authority = rest.substr(0, slash);
        if (!parseAuthority(authority, parts)) return std::nullopt;
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    parts.path = std::string(rest);
    return URL(std::string(text), std::move(parts));
}

std::optional<std::string_view> URL::plainWebHost(std::string_view text) {
    size_t start = 0;
    if (text.starts_with("https://"))
        start = 8;
    else if (text.starts_with("http://"))
        start = 7;
    else
        return std::nullopt;
    size_t end = start;
    while (end < text.size() && (isAlpha(text[end]) || isDigit(text[end]) || text[end] == '.' || text[end] == '-'))
        ++end;
    if (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#') return std::nullopt;
    for (size_t i = end; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c == 0x7f || (c == '%' && !isEscape(text, i))) return std::nullopt;
    }
    return text.substr(start, end - start);
}

namespace {

// Where the scheme and authority of `text` end (what follows is path, query and fragment),
// and the user information within the authority (before its last "@"; empty when there is
// none). Nothing when a colon before the first "/", "?" or "#" follows no valid scheme.
struct Head {
    size_t end = 0;
    size_t userStart = 0;
    size_t userEnd = 0;
};

std::optional<Head> head(std::string_view text) {
    Head out;
    auto colon = text.find(':');
    auto delim = text.find_first_of("/?#");
    if (colon != std::string_view::npos && (delim == std::string_view::npos || colon < delim)) {
        if (!validScheme(text.substr(0, colon))) return std::nullopt;
        out.end = colon + 1;
    }
    if (text.substr(out.end, 2) == "//") {
        const size_t start = out.end + 2;
        auto end = text.find_first_of("/?#", start);
        out.end = end == std::string_view::npos ? text.size() : end;
        if (auto at = text.substr(start, out.end - start).rfind('@'); at != std::string_view::npos) {
            out.userStart = start;
            out.userEnd = start + at;
        }
    }
    return out;
}

}  // namespace

std::optional<URL> URL::parseLenient(std::string_view text) {
    if (auto url = parse(text)) return url;
    auto blank = [](unsigned char c) { return c <= 0x20; };
    while (!text.empty() && blank(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    std::string kept;
    kept.reserve(text.size());
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') kept += c;
    auto parts = head(kept);
    if (!parts) return std::nullopt;
    // Blanks, control characters and stray "%" are escaped in the user information, the
    // path, the query and the fragment; the scheme, host and port are taken as written.
    std::string repaired;
    repaired.reserve(kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        const auto c = static_cast<unsigned char>(kept[i]);
        const bool escapable = i >= parts->end || (i >= parts->userStart && i < parts->userEnd);
        if (escapable && (c <= 0x20 || c == 0x7f || (c == '%' && !isEscape(kept, i))))
            repaired += Percent::encode(std::string_view(&kept[i], 1));
        else
            repaired += kept[i];
    }
    return parse(repaired);
}

URL URL::unreadable(std::string_view text) {
    URLParts parts;
    parts.path = std::string(text);
    return URL(std::string(text), std::move(parts));
}

std::optional<URL> URL::fromParts(const URLParts& parts) { return parse(parts.text()); }

std::optional<std::string> URL::host() const {
    if (!parts_.hasAuthority) return std::nullopt;
    std::string_view h = parts_.host;
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    return Percent::decode(h);
}

std::optional<std::string> URL::rawHost() const {
    if (!parts_.hasAuthority) return std::nullopt;
    return parts_.host;
}

std::optional<std::string> URL::user() const {
    if (!parts_.user) return std::nullopt;
    return Percent::decode(*parts_.user);
}

std::optional<std::string> URL::password() const {
    if (!parts_.password) return std::nullopt;
    return Percent::decode(*parts_.password);
}

std::string URL::path() const {
    std::string decoded = Percent::decode(parts_.path);
    if (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
    return decoded;
}

std::optional<std::vector<QueryItem>> URL::queryItems() const {
    if (!parts_.query) return std::nullopt;
    std::vector<QueryItem> items;
    std::string_view q = *parts_.query;
    if (q.empty()) return items;
    size_t start = 0;
    while (true) {
        auto amp = q.find('&', start);
        auto piece = q.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        auto eq = piece.find('=');
        if (eq == std::string_view::npos)
            items.push_back({Percent::decode(piece), std::nullopt});
        else
            items.push_back({Percent::decode(piece.substr(0, eq)), Percent::decode(piece.substr(eq + 1))});
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return items;
}

std::optional<std::string> URL::fragment() const {
    if (!parts_.fragment) return std::nullopt;
    return Percent::decode(*parts_.fragment);
}

namespace {
URL rebuilt(const URL& original, URLParts parts) {
    auto url = URL::fromParts(parts);
    return url ? *url : original;
}
}  // namespace

URL URL::withScheme(std::string scheme) const {
    URLParts p = parts_;
    p.scheme = std::move(scheme);
    return rebuilt(*this, std::move(p));
}

URL URL::withHost(std::string host) const {
    URLParts p = parts_;
    p.hasAuthority = true;
    p.host = std::move(host);
    return rebuilt(*this, std::move(p));
}

URL URL::withPort(std::optional<int> port) const {
    URLParts p = parts_;
    p.port = port;
    return rebuilt(*this, std::move(p));
}

URL URL::withQuery(std::optional<std::string> encodedQuery) const {
    URLParts p = parts_;
    p.query = std::move(encodedQuery);
    return rebuilt(*this, std::move(p));
}

URL URL::withQueryItems(const std::optional<std::vector<QueryItem>>& items) const {
    if (!items) return withQuery(std::nullopt);
    std::string q;
    for (size_t i = 0; i < items->size(); ++i) {
        if (i) q += '&';
        q += Percent::encode((*items)[i].name, Percent::queryItemKeep);
        if ((*items)[i].value) {
            q += '=';
            q += Percent::encode(*(*items)[i].value, Percent::queryItemKeep);
        }
    }
    return withQuery(std::move(q));
}

URL URL::withFragment(std::optional<std::string> encodedFragment) const {
    URLParts p = parts_;
    p.fragment = std::move(encodedFragment);
    return rebuilt(*this, std::move(p));
}

namespace Percent {

std::string decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::optional<std::string> decodeStrict(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    if (!UnicodeText::isValidUTF8(out)) return std::nullopt;
    return out;
}

std::string encode(std::string_view text, std::string_view keep) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (isAlpha(static_cast<char>(c)) || isDigit(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' ||
            c == '~' || (c < 0x80 && keep.find(static_cast<char>(c)) != std::string_view::npos)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace Percent

}  // namespace qg
