/*
 * Pulls web links out of running text. Each word is stripped of surrounding punctuation, passed
 * over if it looks like a mail address, and then read by the launcher's address rule; only an http
 * or https result with a host is kept. Trimming works on grapheme clusters rather than bytes, so a
 * multi-byte mark such as a curly quote is compared and removed whole.
 */
#include "Input/ServiceInput.hpp"

#include "Input/LauncherInput.hpp"
#include "Support/Unicode.hpp"

#include <algorithm>
#include <array>
#include <map>

namespace qg::ServiceInput {

namespace {

constexpr std::array<std::string_view, 9> openingMarks = {"<", "(", "[", "{", "\"", "'", "\u00AB", "\u201C", "\u2018"};
// Closing brackets are not listed here, because they may belong to the address; trimPunctuation
// decides on them by counting.
constexpr std::array<std::string_view, 11> closingMarks = {".",  ",", ";",      ":",      "!",     "?",
                                                           "\"", "'", "\u00BB", "\u201D", "\u2019"};
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> bracketPairs = {
    {{")", "("}, {"]", "["}, {"}", "{"}, {">", "<"}}};

template <size_t N>
bool isOneOf(const std::string& cluster, const std::array<std::string_view, N>& set) {
    return std::find(set.begin(), set.end(), cluster) != set.end();
}

bool isWebLink(const URL& url) {
    auto scheme = url.scheme();
    if (!scheme) return false;
    auto lower = Unicode::asciiLower(*scheme);
    if (lower != "http" && lower != "https") return false;
    auto host = url.host();
    return host && !host->empty();
}

// "name@host" without a scheme: an e-mail address whose name would become the link's
// user part and could pose as a host ("bank.example@evil.example").
bool isMailLike(std::string_view word) {
    if (LauncherInput::hasScheme(word)) return false;
    // Only the part before the path, query or fragment counts, so "example.com/@name" is not taken
    // for mail.
    return word.substr(0, word.find_first_of("/?#")).find('@') != std::string_view::npos;
}

}  // namespace

std::string trimPunctuation(std::string_view word) {
    auto clusters = Unicode::graphemes(word);
    size_t first = 0, end = clusters.size();
    while (first < end && isOneOf(clusters[first], openingMarks)) ++first;

    // Bracket counts of the current word, kept up to date as characters go.
    std::map<std::string, long> counts;
    // Counting starts after the opening marks are gone: "(example.com)" is left with no "(" and
    // one ")", so the ")" is removed.
    for (size_t i = first; i < end; ++i)
        for (const auto& [closer, opener] : bracketPairs)
            if (clusters[i] == closer || clusters[i] == opener) ++counts[clusters[i]];

    while (first < end) {
        const std::string& last = clusters[end - 1];
        if (isOneOf(last, closingMarks)) {
            --end;
            continue;
        }
        auto pair =
            std::find_if(bracketPairs.begin(), bracketPairs.end(), [&](const auto& p) { return p.first == last; });
        if (pair == bracketPairs.end()) break;
        // "example.com/x_(y)" has one of each and keeps its bracket; "example.com/x_(y))" has two
        // closers to one opener and loses just the last.
        if (counts[std::string(pair->first)] <= counts[std::string(pair->second)]) break;
        --counts[std::string(pair->first)];
        --end;
    }
    std::string out;
    for (size_t i = first; i < end; ++i) out += clusters[i];
    return out;
}

std::vector<URL> urls(std::string_view text) {
    std::vector<URL> found;
    for (const auto& piece : Unicode::splitOnWhiteSpace(text)) {
        std::string word = trimPunctuation(piece);
        if (word.empty() || isMailLike(word)) continue;
        auto url = LauncherInput::address(word);
        if (!url || !isWebLink(*url)) continue;
        // Repeats are skipped before the limit is tested, so they do not use up places.
        if (std::find(found.begin(), found.end(), *url) != found.end()) continue;
        found.push_back(std::move(*url));
        if (found.size() >= maxURLs) break;
    }
    return found;
}

}  // namespace qg::ServiceInput
