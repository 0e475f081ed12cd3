#include "Model/LinkText.hpp"

#include "Support/UnicodeText.hpp"

namespace qg::LinkText {

namespace {
bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string trimmedOf(std::string_view text, std::string_view set) {
    auto first = text.find_first_not_of(set);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(set);
    return std::string(text.substr(first, last - first + 1));
}
}  // namespace

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string trimmed(std::string_view text) { return trimmedOf(text, " \t\n\r\v\f"); }

std::string trimmedBlanks(std::string_view text) { return trimmedOf(text, " \t"); }

std::optional<std::string> percentDecoded(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
        i += 2;
    }
    auto decoded = Percent::decode(text);
    if (!UnicodeText::isValidUTF8(decoded)) return std::nullopt;
    return decoded;
}

bool isWebScheme(const URL& url) {
    auto scheme = url.scheme();
    if (!scheme) return false;
    auto lower = asciiLowercased(*scheme);
    return lower == "http" || lower == "https";
}

}  // namespace qg::LinkText
