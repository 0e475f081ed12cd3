#pragma once

#include <string>
#include <string_view>

namespace qg::ImportText {

// The text without Unicode white space at either end; line ends (LF, CR, VT, FF,
// NEL, U+2028, U+2029) are kept unless `lineEnds`.
std::string trimmed(std::string_view text, bool lineEnds);

}  // namespace qg::ImportText
