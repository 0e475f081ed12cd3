#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qg::ImportText {

// The text without Unicode white space at either end; line ends (LF, CR, VT, FF,
// NEL, U+2028, U+2029) are kept unless `lineEnds`.
std::string trimmed(std::string_view text, bool lineEnds);

// The parts with the separator between them.
std::string joined(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace qg::ImportText
