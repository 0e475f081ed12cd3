/*
 * Turns free text into a URL: an address where it reads as one, else a web search. `normalize`
 * tries `address` and falls back to `search`. `address` accepts text that carries a scheme, or
 * whose host part passes `looksLikeHost`; for the latter `isLocal` then picks http or https. The
 * functions keep no state, and the host tests work on what `hostPart` cuts out, without user info,
 * port or path.
 */
#include "Input/LauncherInput.hpp"

#include "Support/Unicode.hpp"

#include <array>

namespace qg::LauncherInput {

namespace {

bool endsWith(std::string_view text, std::string_view suffix) {
    // The size test must come first: for a shorter text the unsigned subtraction would wrap and
    // substr would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A decimal number 0 to 255 written with ASCII digits only.
std::optional<int> octet(std::string_view piece) {
    if (piece.empty()) return std::nullopt;
    int value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked after each digit, so `value` never exceeds 2559 and a long run of digits cannot
        // overflow.
        if (value > 255) return std::nullopt;
    }
    return value;
}

// Schemes that are written without "//" after the colon.
constexpr std::array<std::string_view, 10> opaqueSchemes = {"mailto", "about", "file",     "data", "javascript",
                                                            "tel",    "sms",   "facetime", "maps", "news"};

}  // namespace

std::optional<URL> normalize(std::string_view text, std::string_view searchTemplate) {
    std::string trimmed = Unicode::trimWhiteSpace(text);
    if (trimmed.empty()) return std::nullopt;
    if (auto url = address(trimmed)) return url;
    return search(trimmed, searchTemplate);
}

std::optional<URL> address(std::string_view text) {
    std::string trimmed = Unicode::trimWhiteSpace(text);
    if (trimmed.empty() || Unicode::containsWhiteSpace(trimmed)) return std::nullopt;
    // The result is final here: if parsing fails, the host checks below are not tried and
    // `normalize` goes on to search.
    if (hasScheme(trimmed)) return URL::parseLenient(trimmed);
    std::string host = hostPart(trimmed);
    if (!looksLikeHost(host)) return std::nullopt;
    std::string full = isLocal(host) ? "http://" : "https://";
    // The whole text is appended, not just the host, so `localhost:3000/a` gets http and keeps its
    // port and path.
    full += trimmed;
    return URL::parse(full);
}

bool hasScheme(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    auto points = Unicode::codePoints(text.substr(0, colon));
    if (!Unicode::isLetterOrMark(points.front())) return false;
    for (char32_t c : points)
        if (!Unicode::isLetterOrMark(c) && !Unicode::isNumber(c) && c != U'+' && c != U'-' && c != U'.') return false;
    std::string_view rest = text.substr(colon + 1);
    if (startsWith(rest, "//")) return true;
    // A digit after the colon is read as the start of a port, so `localhost:8080` has no scheme
    // and goes to the host checks.
    if (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') return false;
    std::string scheme = Unicode::asciiLower(text.substr(0, colon));
    for (auto known : opaqueSchemes)
        if (scheme == known) return true;
    return false;
}

std::string hostPart(std::string_view text) {
    std::string_view rest = text.substr(0, text.find_first_of("/?#"));
    // The path is already cut off, so the @ in `example.com/@me` is not taken for the end of user
    // info.
    if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    if (startsWith(rest, "[")) {
        // The brackets stay and protect the colons inside them: `[::1]:3000` gives `[::1]`.
        if (auto close = rest.find(']'); close != std::string_view::npos) return std::string(rest.substr(0, close + 1));
    }
    return std::string(rest.substr(0, rest.find(':')));
}

bool looksLikeHost(std::string_view hostText) {
    std::string host = Unicode::asciiLower(hostText);
    if (host == "localhost" || endsWith(host, ".localhost") || startsWith(host, "[")) return true;
    // An empty host has no dot, so the first test ends the condition before front() and back(),
    // which need a character.
    if (host.find('.') == std::string::npos || host.front() == '.' || host.back() == '.' ||
        host.find("..") != std::string::npos)
        return false;
    for (char32_t c : Unicode::codePoints(host))
        if (!Unicode::isLetterOrMark(c) && !Unicode::isNumber(c) && c != U'-' && c != U'.' && c != U'_') return false;
    return true;
}

bool isLocal(std::string_view hostText) {
    std::string host = Unicode::asciiLower(hostText);
    if (host == "localhost" || endsWith(host, ".localhost") || endsWith(host, ".local")) return true;
    if (startsWith(host, "[")) {
        std::string_view inner = host;
        while (!inner.empty() && (inner.front() == '[' || inner.front() == ']')) inner.remove_prefix(1);
        while (!inner.empty() && (inner.back() == '[' || inner.back() == ']')) inner.remove_suffix(1);
        // `fc` and `fd` together cover the unique local range fc00::/7.
        return inner == "::1" || startsWith(inner, "fe80:") || startsWith(inner, "fc") || startsWith(inner, "fd");
    }
    std::vector<int> numbers;
    size_t start = 0;
    while (start <= host.size()) {
        auto dot = host.find('.', start);
        std::string_view piece =
            std::string_view(host).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!piece.empty()) {
            auto n = octet(piece);
            if (!n) return false;
            numbers.push_back(*n);
        }
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (numbers.size() != 4) return false;
    int a = numbers[0], b = numbers[1];
    return a == 10 || (a == 100 && b >= 64 && b <= 127) || a == 127 || (a == 169 && b == 254) ||
           (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

std::optional<URL> search(std::string_view words, std::string_view searchTemplate) {
    bool blank = true;
    for (char c : searchTemplate)
        if (c != ' ' && c != '\t') blank = false;
    std::string_view chosen = blank ? defaultSearchURL : searchTemplate;
    // The query-allowed characters without & = + ? # / ; : @ $ , leave only these unencoded.
    std::string encoded = Percent::encode(words, "!'()*");
    // One pass over the template: each %s is replaced, and the inserted words are not scanned
    // again. A template without %s gets the words at its end, so `find?q=` with `cats` gives
    // `find?q=cats`.
    auto fill = [&](std::string_view templ) {
        std::string out;
        if (templ.find("%s") == std::string_view::npos) {
            out = std::string(templ) + encoded;
            return out;
        }
        for (size_t i = 0; i < templ.size(); ++i) {
            if (templ[i] == '%' && i + 1 < templ.size() && templ[i + 1] == 's') {
                out += encoded;
                ++i;
            } else {
                out += templ[i];
            }
        }
        return out;
    };
    // A template that yields no valid URL gives way to the default search, with the same encoded
    // words.
    if (auto url = URL::parse(fill(chosen))) return url;
    return URL::parse(fill(defaultSearchURL));
}

}  // namespace qg::LauncherInput
