/*
 * Trims and joins text for the import, working on decoded Unicode scalars so that multi-byte white
 * space such as U+00A0 is cut whole.
 */
#include "Import/ImportText.hpp"

#include "Support/UnicodeText.hpp"

#include <unicode/uchar.h>

namespace qg::ImportText {

namespace {
bool isLineEnd(char32_t c) {
    return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}
}  // namespace

std::string trimmed(std::string_view text, bool lineEnds) {
    std::u32string scalars = UnicodeText::scalars(text);
    // Unless `lineEnds` is set, a line end stops the trimming: " \n a " becomes "\n a".
    auto strip = [&](char32_t c) { return u_isUWhiteSpace(UChar32(c)) && (lineEnds || !isLineEnd(c)); };
    size_t begin = 0, end = scalars.size();
    while (begin < end && strip(scalars[begin])) ++begin;
    while (end > begin && strip(scalars[end - 1])) --end;
    return UnicodeText::utf8(std::u32string_view(scalars).substr(begin, end - begin));
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) {
        // Tests the output, not the position: {"", "a"} gives "a" without a leading separator.
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

}  // namespace qg::ImportText
