/*
 * Keeps the built-in link schemes with their titles and the set of reserved ones, and answers
 * questions about a scheme from them. Schemes are lower-cased before each comparison, since both
 * tables are written in lower case and matched exactly. isOtherLink does not consult the built-in
 * rows, so a scheme that has no row there can still go to a chooser.
 */
#include "Input/LinkSchemes.hpp"

#include "Support/Unicode.hpp"

#include <algorithm>

namespace qg {

const std::vector<LinkScheme>& LinkSchemes::all() {
    // Never destroyed: pool jobs that outlive main may still read it.
    static const std::vector<LinkScheme>& rows = *new const std::vector<LinkScheme>{
        {"mailto", "Email addresses"},
        {"tel", "Phone numbers"},
        {"sms", "Text messages"},
        {"facetime", "FaceTime calls"},
        {"facetime-audio", "FaceTime audio calls"},
        {"webcal", "Calendar subscriptions"},
        {"zoommtg", "Zoom meetings"},
        {"msteams", "Microsoft Teams"},
        {"slack", "Slack"},
        {"discord", "Discord"},
        {"tg", "Telegram"},
        {"whatsapp", "WhatsApp"},
        {"spotify", "Spotify"},
        {"ssh", "SSH"},
        {"sftp", "SFTP"},
        {"ftp", "FTP"},
        {"magnet", "Magnet links"},
        {"vscode", "Visual Studio Code"},
        {"figma", "Figma"},
        {"notion", "Notion"},
    };
    return rows;
}

const std::set<std::string>& LinkSchemes::reserved() {
    static const std::set<std::string>& schemes = *new const std::set<std::string>{
        "http", "https", "file", "quillgate", "javascript", "data", "about", "blob", "vbscript"};
    return schemes;
}

std::optional<LinkScheme> LinkSchemes::find(const std::optional<std::string_view>& scheme) {
    if (!scheme) return std::nullopt;
    const std::string lower = Unicode::asciiLower(*scheme);
    for (const auto& row : all())
        if (row.scheme == lower) return row;
    return std::nullopt;
}

bool LinkSchemes::isValidCustom(std::string_view scheme) {
    // Lower-cased as a user would see it; a letter outside ASCII stays one and fails below.
    const std::string lower = Unicode::lower(scheme);
    const size_t length = Unicode::graphemes(lower).size();
    // The lower bound also rules out an empty string, so front() below has a character to read.
    if (length < 2 || length > 32) return false;
    if (reserved().count(lower)) return false;
    auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
    if (!letter(lower.front())) return false;
    // "web+app" passes; "my_app" fails on the underscore, and "1app" has already failed on its
    // first character.
    return std::all_of(lower.begin(), lower.end(),
                       [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; });
}

bool LinkSchemes::isOtherLink(const std::optional<std::string_view>& scheme) {
    if (!scheme || scheme->empty()) return false;
    const std::string lower = Unicode::asciiLower(*scheme);
    // "tel" and an unlisted "foo" give true, "HTTPS" gives false. "mailto" is left out although it
    // has a row, because LinkRoad::sort gives it a road of its own.
    return lower != "mailto" && reserved().count(lower) == 0;
}

}  // namespace qg
