#pragma once

#include "Model/URL.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace qg {

// Text helpers shared by the link-preparation steps.
namespace LinkText {

std::string asciiLowercased(std::string_view text);
// Without white space and line ends at either end.
std::string trimmed(std::string_view text);
// Without blanks and tabs at either end.
std::string trimmedBlanks(std::string_view text);
// "%XX" escapes resolved; nothing when an escape is malformed or the result is not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text);
// The scheme, in any letter case, is http or https.
bool isWebScheme(const URL& url);

}  // namespace LinkText
}  // namespace qg
