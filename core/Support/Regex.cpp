#include "Support/Regex.hpp"

#include "Support/RegexLiteral.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <mutex>
#include <unordered_map>

namespace qg::Regex {

namespace {

using Pattern = std::shared_ptr<const icu::RegexPattern>;

struct Entry {
    Pattern compiled;     // null when the pattern does not compile
    std::string literal;  // text every match contains (requiredLiteral); may be empty
};

// Compiled patterns by (options, pattern). A failed compile is cached as null.
class PatternCache {
  public:
    Pattern get(std::string_view pattern, Options options) { return lookup(pattern, options)->compiled; }

    std::shared_ptr<const Entry> lookup(std::string_view pattern, Options options) {
        // One key buffer per thread: looking up a cached pattern allocates nothing.
        thread_local std::string key;
        key.clear();
        key += options.caseInsensitive ? 'i' : '-';
        key += pattern;
        {
            std::lock_guard lock(mutex_);
            if (auto it = cache_.find(key); it != cache_.end()) return it->second;
        }
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        auto entry = std::make_shared<Entry>();
        entry->compiled.reset(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), int32_t(pattern.size()))),
            options.caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
        if (U_FAILURE(status)) entry->compiled.reset();
        if (entry->compiled) entry->literal = requiredLiteral(pattern);
        std::lock_guard lock(mutex_);
        if (cache_.size() >= maxEntries) cache_.clear();
        cache_.emplace(key, entry);
        return entry;
    }

  private:
    static constexpr size_t maxEntries = 2048;
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const Entry>> cache_;
};

bool isASCII(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// Most searches fail; a text that lacks the pattern's fixed part is turned away
// before the match engine runs. Only for ASCII text, where case is plain.
bool lacksLiteral(const Entry& entry, std::string_view text, Options options) {
    if (entry.literal.empty() || !isASCII(text)) return false;
    bool present = options.caseInsensitive ? containsIgnoringASCIICase(text, entry.literal)
                                           : text.find(entry.literal) != std::string_view::npos;
    return !present;
}

PatternCache& cache() {
    // Never destroyed: pool jobs that outlive main may still read it.
    static PatternCache& instance = *new PatternCache();
    return instance;
}

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::unique_ptr<icu::RegexMatcher> matcher(const Pattern& pattern, const icu::UnicodeString& input) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(input, status));
    if (U_FAILURE(status)) return nullptr;
    m->setTimeLimit(timeLimitSteps, status);
    return m;
}

}  // namespace

bool isValid(std::string_view pattern, Options options) { return cache().get(pattern, options) != nullptr; }

bool search(std::string_view pattern, std::string_view text, Options options) {
    auto entry = cache().lookup(pattern, options);
    if (!entry->compiled) return false;
    if (lacksLiteral(*entry, text, options)) return false;
    auto input = unicode(text);
    auto m = matcher(entry->compiled, input);
    if (!m) return false;
    UErrorCode status = U_ZERO_ERROR;
    bool found = m->find(status);
    return U_SUCCESS(status) && found;
}

std::optional<std::vector<std::string>> firstMatch(std::string_view pattern, std::string_view text, Options options) {
    auto compiled = cache().get(pattern, options);
    if (!compiled) return std::nullopt;
    auto input = unicode(text);
    auto m = matcher(compiled, input);
    if (!m) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    if (!m->find(status) || U_FAILURE(status)) return std::nullopt;
    std::vector<std::string> groups;
    for (int32_t g = 0; g <= m->groupCount(); ++g) {
        status = U_ZERO_ERROR;
        auto value = m->group(g, status);
        groups.push_back(U_SUCCESS(status) ? utf8(value) : std::string());
    }
    return groups;
}

std::optional<Span> firstMatchSpan(std::string_view pattern, std::string_view text, Options options) {
    auto entry = cache().lookup(pattern, options);
    const auto& compiled = entry->compiled;
    if (!compiled || lacksLiteral(*entry, text, options)) return std::nullopt;
    auto input = unicode(text);
    auto m = matcher(compiled, input);
    if (!m) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    if (!m->find(status) || U_FAILURE(status)) return std::nullopt;
    int32_t start = m->start(status), end = m->end(status);
    if (U_FAILURE(status)) return std::nullopt;
    // ICU counts UTF-16 units; count the UTF-8 bytes of the text before each bound.
    auto utf8Length = [&](int32_t from, int32_t to) {
        size_t bytes = 0;
        for (int32_t i = from; i < to;) {
            UChar32 c = input.char32At(i);
            bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
            i += U16_LENGTH(c);
        }
        return bytes;
    };
    size_t begin = utf8Length(0, start);
    return Span{begin, begin + utf8Length(start, end)};
}

std::optional<std::string> replaceAll(std::string_view pattern, std::string_view text, std::string_view replacement,
                                      Options options) {
    auto compiled = cache().get(pattern, options);
    if (!compiled) return std::nullopt;
    auto input = unicode(text);
    auto m = matcher(compiled, input);
    if (!m) return std::nullopt;
    // find() with a status, so that running out of time is told apart from no match.
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out;
    auto templ = unicode(replacement);
    while (m->find(status) && U_SUCCESS(status)) {
        m->appendReplacement(out, templ, status);
        if (U_FAILURE(status)) return std::nullopt;
    }
    if (U_FAILURE(status)) return std::nullopt;
    m->appendTail(out);
    return utf8(out);
}

std::string escape(std::string_view text) {
    static constexpr std::string_view special = "\\^$.|?*+()[]{}";
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (special.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace qg::Regex
