/*
 * Runs ICU regular expressions over UTF-8 text, converting to UTF-16 for the engine and back. The
 * free functions fetch a Pattern from a locked process-wide cache; Pattern::search first tries
 * cheap checks on the bytes and starts the engine only if they leave a match possible. Text keeps
 * the converted forms so that several patterns can share them. Failures come back as null, false
 * or nullopt, never as exceptions of this code's own.
 */
#include "Support/Regex.hpp"

#include "Support/RegexLiteral.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace qg::Regex {

namespace {
constexpr size_t npos = std::string_view::npos;
}

// Filled once by Pattern::compile and only read afterwards, which is why threads can share it
// without a lock.
struct Pattern::Compiled {
    std::unique_ptr<icu::RegexPattern> icu;
    bool caseInsensitive = false;
    std::string literal;          // text every match contains (requiredLiteral); may be empty
    std::string lowerLiteral;     // the same with ASCII letters lower-cased
    std::optional<size_t> bound;  // code points a match can reach from the start (anchoredMatchBound)
};

// Each form stays empty until a search first asks for it.
struct Text::Forms {
    std::optional<bool> ascii;
    std::optional<std::string> lower;
    std::optional<icu::UnicodeString> utf16;
};

namespace {

// Compiled patterns by (options, pattern). A failed compile is cached as null.
class PatternCache {
  public:
    // Looks up, compiles and stores in separate steps; returns null for a pattern that does not
    // compile.
    std::shared_ptr<const Pattern> get(std::string_view pattern, Options options) {
        // One key buffer per thread: looking up a cached pattern allocates nothing.
        thread_local std::string key;
        key.clear();
        // The one-character prefix keeps the two variants of a pattern apart: "ab" is stored as
        // "-ab" or "iab".
        key += options.caseInsensitive ? 'i' : '-';
        key += pattern;
        {
            std::lock_guard lock(mutex_);
            if (auto it = cache_.find(key); it != cache_.end()) return it->second;
        }
        // Compiled without the lock, so a slow pattern does not hold up other threads. Two threads
        // may compile the same one; emplace then keeps the first entry and the later thread uses
        // its own copy.
        auto compiled = Pattern::compile(pattern, options);
        std::lock_guard lock(mutex_);
        // The whole cache is dropped when full, with no record of use. A Pattern that a caller
        // still holds through its shared_ptr lives on.
        if (cache_.size() >= maxEntries) cache_.clear();
        cache_.emplace(key, compiled);
        return compiled;
    }

  private:
    static constexpr size_t maxEntries = 2048;
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const Pattern>> cache_;
};

bool isASCII(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// Bytes outside A to Z stay as they are, so the length and the offsets do not change.
std::string lowerASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

PatternCache& cache() {
    // Never destroyed: pool jobs that outlive main may still read it.
    static PatternCache& instance = *new PatternCache();
    return instance;
}

// ICU replaces ill-formed UTF-8 with U+FFFD instead of reporting an error.
icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The matching state lives in the matcher, so each call makes a new one and the pattern stays
// shareable. ICU keeps a reference to the input, which must outlive the matcher.
std::unique_ptr<icu::RegexMatcher> matcher(const icu::RegexPattern& pattern, const icu::UnicodeString& input) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(input, status));
    if (U_FAILURE(status)) return nullptr;
    m->setTimeLimit(timeLimitSteps, status);
    return m;
}

// The bytes of the first `count` code points of UTF-8 text.
size_t prefixBytes(std::string_view text, size_t count) {
    size_t i = 0;
    while (i < text.size() && count > 0) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        --count;
    }
    return i;
}

const icu::RegexPattern* icuPattern(const std::shared_ptr<const Pattern>& pattern) {
    return pattern ? pattern->compiled().icu.get() : nullptr;
}

}  // namespace

Text::Text(std::string_view utf8) : utf8_(utf8) {}
// Defined here because destroying the unique_ptr needs the complete Forms type.
Text::~Text() = default;

Text::Forms& Text::forms() const {
    if (!forms_) forms_ = std::make_unique<Forms>();
    return *forms_;
}

bool Text::isASCII() const {
    auto& f = forms();
    // The qualified name is needed: inside the class, plain isASCII would find this member.
    if (!f.ascii) f.ascii = Regex::isASCII(utf8_);
    return *f.ascii;
}

// The view points into the cached form and stays valid as long as the Text.
std::string_view Text::lowerASCII() const {
    auto& f = forms();
    if (!f.lower) f.lower = Regex::lowerASCII(utf8_);
    return *f.lower;
}

Pattern::Pattern(std::unique_ptr<Compiled> compiled) : compiled_(std::move(compiled)) {}
Pattern::~Pattern() = default;

std::shared_ptr<const Pattern> Pattern::compile(std::string_view pattern, Options options) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    auto compiled = std::make_unique<Compiled>();
    compiled->icu.reset(icu::RegexPattern::compile(
        unicode(pattern), options.caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
    if (U_FAILURE(status) || !compiled->icu) return nullptr;
    compiled->caseInsensitive = options.caseInsensitive;
    compiled->literal = requiredLiteral(pattern);
    compiled->lowerLiteral = lowerASCII(compiled->literal);
    compiled->bound = anchoredMatchBound(pattern);
    // The constructor is private, so make_shared could not call it.
    return std::shared_ptr<const Pattern>(new Pattern(std::move(compiled)));
}

std::shared_ptr<const Pattern> Pattern::cached(std::string_view pattern, Options options) {
    return cache().get(pattern, options);
}

// Builds the forms for this one search; to try many patterns on a text, make one Text and pass
// that.
bool Pattern::search(std::string_view text) const { return search(Text(text)); }

bool Pattern::search(const Text& text) const {
    const Compiled& c = *compiled_;
    // A match of an anchored pattern lies near the start: the rest of a long text is never read.
    std::string_view reach = text.utf8();
    // For "^ab" the bound is 6, so at most 9 code points are searched, even in a text of 1000. The
    // 3 extra keep the cut away from the end of a match, so that "$" does not take the cut for the
    // end of the text.
    size_t reachBytes = reach.size();
    // (In ASCII text a code point is a byte: no need to walk the text.)
    if (c.bound) reachBytes = text.isASCII() ? std::min(reach.size(), *c.bound + 3) : prefixBytes(reach, *c.bound + 3);
    const bool whole = reachBytes == reach.size();
    // Most searches fail; a text that lacks the pattern's fixed part is turned away
    // before the match engine runs. Only for ASCII text, where case is plain.
    if (!c.literal.empty() && text.isASCII()) {
        // Lower-casing ASCII keeps offsets, so the same reachBytes cuts either form. A match lies
        // within that reach, and so must its literal.
        bool present = c.caseInsensitive ? text.lowerASCII().substr(0, reachBytes).find(c.lowerLiteral) != npos
                                         : reach.substr(0, reachBytes).find(c.literal) != npos;
        if (!present) return false;
    }
    // Declared outside the branches because the matcher refers to it until find() is done.
    std::optional<icu::UnicodeString> part;
    const icu::UnicodeString* input = nullptr;
    // Only the whole text's UTF-16 form is cached; a cut one depends on this pattern's bound and
    // is of no use to others.
    if (whole) {
        auto& forms = text.forms();
        if (!forms.utf16) forms.utf16 = unicode(reach);
        input = &*forms.utf16;
    } else {
        part = unicode(reach.substr(0, reachBytes));
        input = &*part;
    }
    auto m = matcher(*c.icu, *input);
    if (!m) return false;
    UErrorCode status = U_ZERO_ERROR;
    bool found = m->find(status);
    // Running out of time sets a failing status and so counts as no match.
    return U_SUCCESS(status) && found;
}

bool isValid(std::string_view pattern, Options options) { return cache().get(pattern, options) != nullptr; }

bool search(std::string_view pattern, std::string_view text, Options options) {
    auto compiled = cache().get(pattern, options);
    return compiled && compiled->search(text);
}

std::optional<std::vector<std::string>> firstMatch(std::string_view pattern, std::string_view text, Options options) {
    auto compiled = icuPattern(cache().get(pattern, options));
    if (!compiled) return std::nullopt;
    auto input = unicode(text);
    auto m = matcher(*compiled, input);
    if (!m) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    if (!m->find(status) || U_FAILURE(status)) return std::nullopt;
    std::vector<std::string> groups;
    // groupCount() leaves out group 0, the whole match, hence "<=". For "(a)|(b)" on "b" the
    // result is "b", "", "b".
    for (int32_t g = 0; g <= m->groupCount(); ++g) {
        // Reset for each group, since ICU calls do nothing when handed a failing status.
        status = U_ZERO_ERROR;
        auto value = m->group(g, status);
        groups.push_back(U_SUCCESS(status) ? utf8(value) : std::string());
    }
    return groups;
}

std::optional<Span> firstMatchSpan(std::string_view pattern, std::string_view text, Options options) {
    auto entry = cache().get(pattern, options);
    if (!entry) return std::nullopt;
    const auto& c = entry->compiled();
    if (!c.literal.empty() && isASCII(text)) {
        // Compares without making a lower-cased copy, as there is no Text here to keep one.
        bool present = c.caseInsensitive ? containsIgnoringASCIICase(text, c.literal)
                                         : text.find(c.literal) != std::string_view::npos;
        if (!present) return std::nullopt;
    }
    auto input = unicode(text);
    auto m = matcher(*c.icu, input);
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
            // A code point from U+10000 up takes two UTF-16 units and four UTF-8 bytes; stepping
            // by U16_LENGTH keeps surrogate pairs whole.
            bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
            i += U16_LENGTH(c);
        }
        return bytes;
    };
    // For "x" in "é=x" ICU reports 2 to 3; "é" takes two bytes and "=" one, so the span is 3 to 4.
    size_t begin = utf8Length(0, start);
    return Span{begin, begin + utf8Length(start, end)};
}

// Builds the result in UTF-16 and converts it at the end. With no match the text comes back
// unchanged, not as nullopt.
std::optional<std::string> Pattern::replaceAll(std::string_view text, std::string_view replacement) const {
    auto input = unicode(text);
    auto m = matcher(*compiled_->icu, input);
    if (!m) return std::nullopt;
    // find() with a status, so that running out of time is told apart from no match.
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out;
    auto templ = unicode(replacement);
    while (m->find(status) && U_SUCCESS(status)) {
        // Appends the text since the previous match, then the filled-in template. A template that
        // names a group the pattern lacks fails here and gives nullopt.
        m->appendReplacement(out, templ, status);
        if (U_FAILURE(status)) return std::nullopt;
    }
    if (U_FAILURE(status)) return std::nullopt;
    // Adds what follows the last match: replacing "a" with "x" in "bab" gives "bx" in the loop and
    // the final "b" here.
    m->appendTail(out);
    return utf8(out);
}

std::optional<std::string> replaceAll(std::string_view pattern, std::string_view text, std::string_view replacement,
                                      Options options) {
    auto compiled = cache().get(pattern, options);
    if (!compiled) return std::nullopt;
    return compiled->replaceAll(text, replacement);
}

std::string escape(std::string_view text) {
    static constexpr std::string_view special = "\\^$.|?*+()[]{}";
    std::string out;
    out.reserve(text.size() + 8);
    // Going byte by byte is fine for UTF-8: the bytes of a multi-byte character are 0x80 or above
    // and never equal a special character.
    for (char c : text) {
        if (special.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace qg::Regex
