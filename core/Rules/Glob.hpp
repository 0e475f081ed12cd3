#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qg::Glob {

// Whether the whole text matches the pattern, character by character: "?" stands
// for any one character, "*" for any run of characters (the empty run included),
// every other character for itself, case-sensitively. A "*" in the text facing a
// "*" in the pattern is taken as an equal character first.
bool wildcard(std::string_view pattern, std::string_view text);

// The same over texts known to be ASCII, with ASCII letters compared without case.
bool wildcardASCIIIgnoringCase(std::string_view pattern, std::string_view text);

// A host pattern in the form hosts are compared in (Punycode::asciiForm): lower-cased,
// each label without wildcards in its ASCII form. Nothing when a label with wildcards
// holds other letters: such a pattern can only meet hosts in their Unicode form, and is
// compared in that form (Punycode::unicodeForm) instead.
std::optional<std::string> asciiHostPattern(std::string_view pattern);

}  // namespace qg::Glob
