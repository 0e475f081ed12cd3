#include "Rules/WindowTitle.hpp"

#include "Support/Regex.hpp"
#include "Support/UnicodeText.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <vector>

namespace qg::WindowTitle {

namespace {

bool isLineBreak(UChar32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }
bool isBlank(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

// Removes leading and trailing code points for which `strip` holds.
template <class Predicate>
std::string trimmed(std::string_view text, Predicate strip) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = int32_t(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (c < 0 || !strip(c)) break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(s, begin, previous, c);
        if (c < 0 || !strip(c)) break;
        end = previous;
    }
    return std::string(text.substr(size_t(begin), size_t(end - begin)));
}

// Blanks and tabs only; line breaks stay.
std::string trimBlanks(std::string_view text) { return trimmed(text, isBlank); }

std::string trimAll(std::string_view text) {
    return trimmed(text, [](UChar32 c) { return isBlank(c) || isLineBreak(c); });
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        size_t at = text.find(separator, start);
        if (at == std::string_view::npos) break;
        pieces.emplace_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    pieces.emplace_back(text.substr(start));
    return pieces;
}

// The text before `suffix`, when the title ends with it and holds something more.
std::optional<std::string_view> withoutSuffix(std::string_view title, std::string_view suffix) {
    if (title.size() <= suffix.size() || title.substr(title.size() - suffix.size()) != suffix) return std::nullopt;
    return title.substr(0, title.size() - suffix.size());
}

std::optional<Derived> discord(std::string_view title) {
    auto rest = withoutSuffix(title, " - Discord");
    if (!rest) return std::nullopt;
    auto name = split(*rest, " | ").back();
    auto uncounted = Regex::replaceAll("^\\(\\d+\\)\\s*", name, "");
    if (!uncounted) return std::nullopt;
    name = trimBlanks(*uncounted);
    if (name.empty()) return std::nullopt;
    return Derived{"(?:^|[|)]\\s*)" + Regex::escape(name) + " - Discord$", name};
}

std::optional<Derived> slack(std::string_view title) {
    auto rest = withoutSuffix(title, " - Slack");
    if (!rest) return std::nullopt;
    auto pieces = split(*rest, " - ");
    if (pieces.size() >= 2) {
        if (Regex::search("^\\d+ new items?$", pieces.back())) pieces.pop_back();
    }
    if (pieces.empty()) return std::nullopt;
    auto name = trimBlanks(pieces.back());
    if (name.empty()) return std::nullopt;
    return Derived{"(?:^| - )" + Regex::escape(name) + "(?: - [^-]+)? - Slack$", name};
}

std::optional<Derived> teams(std::string_view title) {
    auto rest = withoutSuffix(title, " | Microsoft Teams");
    if (!rest) return std::nullopt;
    auto pieces = split(*rest, " | ");
    if (pieces.size() < 3) return std::nullopt;
    auto name = trimBlanks(pieces.back());
    if (name.empty()) return std::nullopt;
    return Derived{"\\| " + Regex::escape(name) + " \\| Microsoft Teams$", name};
}

std::optional<Derived> mail(std::string_view title) {
    auto match = Regex::firstMatch("^.+? [–—-] (.+?)(?: \\([^()]*\\))?$", title);
    if (!match || match->size() < 2 || (*match)[1].empty()) return std::nullopt;
    auto name = trimBlanks((*match)[1]);
    if (name.empty()) return std::nullopt;
    return Derived{"[–—-] " + Regex::escape(name) + "(?: \\([^()]*\\))?$", name};
}

std::optional<Derived> terminalHost(std::string_view title) {
    auto match = Regex::firstMatch("[A-Za-z0-9._-]+@([A-Za-z0-9.-]*[A-Za-z0-9])", title);
    if (!match || match->size() < 2 || (*match)[1].empty()) return std::nullopt;
    const auto& host = (*match)[1];
    return Derived{"@" + Regex::escape(host) + "(?![A-Za-z0-9.-])", host};
}

}  // namespace

std::optional<Derived> derive(std::string_view title, const std::optional<std::string>& desktopID) {
    auto text = trimAll(title);
    if (text.empty()) return std::nullopt;
    auto id = desktopID ? UnicodeText::lowercased(*desktopID) : std::string();
    if (auto d = discord(text)) return d;
    if (auto d = slack(text)) return d;
    if (auto d = teams(text)) return d;
    if (id == "com.apple.mail")
        if (auto d = mail(text)) return d;
    if (id.starts_with("com.googlecode.iterm2"))
        if (auto d = terminalHost(text)) return d;
    return Derived{"^" + Regex::escape(text) + "$", text};
}

std::string display(std::string_view appName, const std::optional<std::string>& title) {
    if (title && !title->empty()) return std::string(appName) + " — " + *title;
    return std::string(appName);
}

}  // namespace qg::WindowTitle
