#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// One link scheme the application can take over: its word and the title of its links.
struct LinkScheme {
    std::string scheme;
    std::string title;
    bool operator==(const LinkScheme&) const = default;
};

// Link schemes besides the web: which ones leave the router for a chooser.
namespace LinkSchemes {

// The built-in link types, in the order they are listed (mailto, tel, sms, ...).
const std::vector<LinkScheme>& all();

// Schemes that are never taken over and never diverted from the router:
// http, https, file, quillgate, javascript, data, about, blob, vbscript.
const std::set<std::string>& reserved();

// The built-in row of the scheme, compared lower-cased; nothing for another scheme.
std::optional<LinkScheme> find(const std::optional<std::string_view>& scheme);

// Whether a user may add the scheme as a link type of their own: lower-cased, 2 to 32
// characters, not reserved, an ASCII letter first, then ASCII letters, digits, "+", "-", ".".
bool isValidCustom(std::string_view scheme);

// Whether a link of this scheme goes to a chooser instead of the router: a
// non-empty scheme that, lower-cased, is neither "mailto" nor reserved.
bool isOtherLink(const std::optional<std::string_view>& scheme);

}  // namespace LinkSchemes
}  // namespace qg
