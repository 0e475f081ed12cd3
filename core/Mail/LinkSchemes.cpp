#include "Mail/LinkSchemes.hpp"

#include <algorithm>

namespace qg {

const std::set<std::string>& LinkSchemes::reserved() {
    // Never destroyed: pool jobs that outlive main may still read it.
    static const std::set<std::string>& schemes = *new const std::set<std::string>{
        "http", "https", "file", "quillgate", "javascript", "data", "about", "blob", "vbscript"};
    return schemes;
}

bool LinkSchemes::isOtherLink(const std::optional<std::string_view>& scheme) {
    if (!scheme || scheme->empty()) return false;
    std::string lower(*scheme);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower != "mailto" && reserved().count(lower) == 0;
}

}  // namespace qg
