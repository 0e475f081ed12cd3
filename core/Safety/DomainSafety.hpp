#pragma once

#include "Model/URL.hpp"
#include "Safety/LinkSafety.hpp"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qg {

// What in a host could mislead about the site a link leads to: labels that do not
// decode, internationalised names, labels mixing look-alike alphabets, and hosts that
// read as a plain Latin name once look-alike letters are replaced. Pure functions.
namespace DomainSafety {

// The two display forms of a host.
struct HostForms {
    std::string unicode;  // every "xn--" label decoded
    std::string ascii;    // every non-ASCII label encoded with the "xn--" prefix
    bool isInternational() const { return unicode != ascii; }
    bool operator==(const HostForms&) const = default;
};

enum class Script { latin, greek, cyrillic, armenian, cherokee, georgian, other };

std::string_view rawValue(Script script);  // "latin", "greek", ...
// The translated display name ("Latin", "Greek", ..., "other").
std::string name(Script script);

// Look-alike scalars and the Latin letter each imitates.
const std::unordered_map<char32_t, char>& confusables();

// The findings of the URL's host (percent-decoded); none without a host.
std::vector<LinkSafety::Finding> inspect(const URL& url);
// "bad-punycode" alone, or "idn", then "mixed-script" per mixed label, then "lookalike".
std::vector<LinkSafety::Finding> inspect(std::string_view host);

// Both forms of the host (percent-decoded, lowercased, one final dot removed); nothing
// for an empty host or when a label cannot be converted.
std::optional<HostForms> forms(std::string_view host);

std::optional<Script> script(char32_t scalar);
std::set<Script> scripts(std::string_view text);
// Latin with any look-alike script, or two look-alike scripts together.
bool isMixed(const std::set<Script>& scripts);

// The label with look-alike letters replaced by Latin ones; nothing when the label is
// plain ASCII or holds a non-ASCII scalar without a Latin look-alike.
std::optional<std::string> labelSkeleton(std::string_view label);
// The host with every label that has a skeleton replaced by it; nothing when none has.
std::optional<std::string> hostSkeleton(std::string_view host);

}  // namespace DomainSafety
}  // namespace qg
