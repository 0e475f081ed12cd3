#pragma once

#include "Model/URL.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// Finds web links in free text (Services, the clipboard, the "text" items of command URLs).
namespace ServiceInput {

// The most links taken from one text, and from one command URL as a whole.
inline constexpr std::size_t maxURLs = 20;

// The http and https links in the text, in order, without repeats, at most maxURLs.
// Words are split at Unicode white space, stripped of surrounding punctuation and read
// by the launcher's address rule. A scheme-less word with a user part ("name@host")
// is an e-mail address, not a link, and is skipped.
std::vector<URL> urls(std::string_view text);

// The word without opening marks at its start and closing punctuation at its end; a
// closing bracket is removed only while it has no opener left in the word.
std::string trimPunctuation(std::string_view word);

}  // namespace ServiceInput
}  // namespace qg
