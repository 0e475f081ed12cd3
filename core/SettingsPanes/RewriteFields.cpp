/*
 * Translates between the form's rewrite fields and URLRewrite values, and tries a rewrite on a
 * sample link. The with functions return a new value and leave their argument unchanged, so the
 * caller has to store the result. The kind is read from the alternative the variant holds, not
 * kept separately.
 */
#include "SettingsPanes/RewriteFields.hpp"

#include "SettingsPanes/FormText.hpp"
#include "Support/L10n.hpp"

namespace qg::RewriteFields {

std::string title(Kind kind) {
    switch (kind) {
    case Kind::host: return L10n::tr("Replace the host");
    case Kind::regex: return L10n::tr("Regular expression replace");
    case Kind::prefix: return L10n::tr("Remove a prefix");
    }
    return {};
}

Kind kind(const URLRewrite& rewrite) {
    if (std::holds_alternative<URLRewrite::Host>(rewrite.value)) return Kind::host;
    if (std::holds_alternative<URLRewrite::Regex>(rewrite.value)) return Kind::regex;
    // Whatever is neither host nor regex counts as a prefix rewrite, so a further alternative in
    // the variant would need its own test above.
    return Kind::prefix;
}

URLRewrite withKind(const URLRewrite& rewrite, Kind wanted) {
    // Selecting the present kind again must not clear the texts already typed.
    if (kind(rewrite) == wanted) return rewrite;
    switch (wanted) {
    case Kind::host: return URLRewrite::host({});
    case Kind::regex: return URLRewrite::regex({}, {});
    case Kind::prefix: return URLRewrite::stripPrefix({});
    }
    return rewrite;
}

URLRewrite withHost(std::string host) { return URLRewrite::host(std::move(host)); }

URLRewrite withPattern(const URLRewrite& rewrite, std::string pattern) {
    // For a rewrite of another kind the pointer is null: the result is then a regex rewrite whose
    // replacement starts empty.
    auto* regex = std::get_if<URLRewrite::Regex>(&rewrite.value);
    return URLRewrite::regex(std::move(pattern), regex ? regex->replacement : std::string());
}

URLRewrite withReplacement(const URLRewrite& rewrite, std::string replacement) {
    auto* regex = std::get_if<URLRewrite::Regex>(&rewrite.value);
    return URLRewrite::regex(regex ? regex->pattern : std::string(), std::move(replacement));
}

URLRewrite withPrefix(std::string prefix) { return URLRewrite::stripPrefix(std::move(prefix)); }

std::optional<std::string> preview(const URLRewrite& rewrite, std::string_view sample) {
    const std::string text = FormText::trimBlanks(sample);
    if (text.empty()) return std::nullopt;
    const auto problems = rewrite.problems();
    // Problems are reported before the sample is parsed, so apply runs only for a rewrite that
    // reports none.
    if (!problems.empty()) return std::string(FormText::warning) + problems.front();
    const auto url = URL::parse(text);
    // A text can parse and still have no scheme, so both are tested.
    if (!url || !url->scheme()) return L10n::tr("Not a full URL.");
    const auto rewritten = rewrite.apply(*url);
    if (!rewritten) return L10n::tr("Unchanged.");
    return std::string(FormText::result) + rewritten->absoluteString();
}

}  // namespace qg::RewriteFields
