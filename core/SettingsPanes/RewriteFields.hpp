#pragma once

#include "Rules/URLRewrite.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qg {

// The rule editor's rows for a rewrite action: which kind of rewrite, its texts, and a
// live preview of what it makes of a pasted link.
namespace RewriteFields {

enum class Kind { host, regex, prefix };
inline constexpr std::array<Kind, 3> allKinds{Kind::host, Kind::regex, Kind::prefix};

// The localised title of the kind picker's row.
std::string title(Kind kind);
Kind kind(const URLRewrite& rewrite);
// The same rewrite for its own kind; an empty one of another kind.
URLRewrite withKind(const URLRewrite& rewrite, Kind kind);

// The rewrite with the text of one field typed; the other field of a regex rewrite is kept.
URLRewrite withHost(std::string host);
URLRewrite withPattern(const URLRewrite& rewrite, std::string pattern);
URLRewrite withReplacement(const URLRewrite& rewrite, std::string replacement);
URLRewrite withPrefix(std::string prefix);

// The preview line for the pasted text: nothing for a blank sample, else the first
// problem of the rewrite, "Not a full URL.", "Unchanged." or "→ " and the new link.
std::optional<std::string> preview(const URLRewrite& rewrite, std::string_view sample);

}  // namespace RewriteFields
}  // namespace qg
