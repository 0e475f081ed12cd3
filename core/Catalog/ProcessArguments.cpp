#include "Catalog/ProcessArguments.hpp"

#include "Support/Unicode.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace qg::ProcessArguments {

namespace {

constexpr std::int32_t maxArgc = 9999;

bool isASCIIAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An argument that is no switch's value: an absolute path, or an address with a scheme
// ("https://…", "about:blank").
bool isPositional(std::string_view word) {
    if (word.empty()) return false;
    if (word.front() == '/') return true;
    if (!isASCIIAlpha(word.front())) return false;
    for (size_t i = 1; i < word.size(); ++i) {
        char c = word[i];
        if (c == ':') return i + 1 < word.size();
        if (!isASCIIAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A word the browser opens as a web address though it has no scheme: a host name with a
// dot, its last label beginning with a letter, then perhaps a port and a path
// ("example.org", "www.example.org:8080/page").
bool isBareHost(std::string_view word) {
    const size_t end = std::min(word.find(':'), word.find('/'));
    const std::string_view host = word.substr(0, end);
    const size_t lastDot = host.rfind('.');
    if (host.empty() || lastDot == std::string_view::npos || lastDot + 1 == host.size() ||
        !isASCIIAlpha(host[lastDot + 1]))
        return false;
    char previous = '.';
    for (char c : host) {
        if (c == '.' && previous == '.') return false;
        if (c != '.' && c != '-' && !isASCIIAlpha(c) && !isDigit(c)) return false;
        previous = c;
    }
    if (end == std::string_view::npos || word[end] == '/') return true;
    const std::string_view port = word.substr(end + 1, word.find('/', end) - end - 1);
    return !port.empty() && std::all_of(port.begin(), port.end(), isDigit);
}

// A switch whose value is a number ("--remote-debugging-port=9222"): a blank cannot be
// part of such a value.
bool hasNumericValue(std::string_view piece) {
    const size_t equals = piece.find('=');
    if (!piece.starts_with("--") || equals == std::string_view::npos) return false;
    const std::string_view value = piece.substr(equals + 1, piece.find(' ', equals) - equals - 1);
    return !value.empty() && std::all_of(value.begin(), value.end(), isDigit);
}

// A last switch whose value is an absolute path holding a blank before a word that reads
// as an address ("--user-data-dir=/home/me/My Config.d/chromium") cannot be told from a
// path followed by an address by its text: where the value with words that follow names
// a file or folder that exists, those words are the value's (the longest such reading).
void keepPathWords(std::string_view whole, std::string_view& last, std::vector<std::string_view>& trailing) {
    const size_t equals = whole.find('=');
    if (trailing.empty() || !whole.starts_with("--") || equals == std::string_view::npos ||
        whole.substr(equals + 1, 1) != "/")
        return;
    for (size_t k = trailing.size(); k > 0; --k) {
        const std::string_view word = trailing[k - 1];
        const size_t end = static_cast<size_t>(word.data() + word.size() - whole.data());
        std::error_code error;
        if (!std::filesystem::exists(std::string(whole.substr(equals + 1, end - equals - 1)), error)) continue;
        last = whole.substr(0, end);
        trailing.erase(trailing.begin(), trailing.begin() + static_cast<std::ptrdiff_t>(k));
        return;
    }
}

// The arguments of a title joined with blanks.
std::vector<std::string> splitTitle(std::string_view title) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (size_t at = title.find(" --"); at != std::string_view::npos; at = title.find(" --", at + 1)) {
        pieces.push_back(title.substr(start, at - start));
        start = at + 1;
    }
    pieces.push_back(title.substr(start));
    // The program's own arguments follow its switches; the last switch's value runs up to
    // the first of them that reads as an address (with a scheme or a bare host name) or an
    // absolute path, and a numeric value up to its first blank.
    std::vector<std::string_view> trailing;
    if (pieces.size() > 1) {
        std::string_view& last = pieces.back();
        const std::string_view whole = last;
        size_t space;
        const bool numeric = hasNumericValue(last);
        while ((space = last.rfind(' ')) != std::string_view::npos) {
            const std::string_view word = last.substr(space + 1);
            if (!numeric && !isPositional(word) && !isBareHost(word)) break;
            if (!word.empty()) trailing.insert(trailing.begin(), word);
            last = last.substr(0, space);
        }
        if (!numeric) keepPathWords(whole, last, trailing);
    }
    std::vector<std::string> args;
    for (auto piece : pieces) args.push_back(Unicode::sanitized(piece));
    for (auto word : trailing) args.push_back(Unicode::sanitized(word));
    return args;
}

}  // namespace

std::optional<std::vector<std::string>> parse(std::string_view record) {
    if (record.size() < 5) return std::nullopt;
    std::int32_t argc = 0;
    std::memcpy(&argc, record.data(), sizeof argc);
    if (argc < 0 || argc > maxArgc) return std::nullopt;

    size_t pos = 4;
    while (pos < record.size() && record[pos] != '\0') ++pos;  // executable path
    while (pos < record.size() && record[pos] == '\0') ++pos;  // its terminator and the fill
    std::vector<std::string> args;
    while (static_cast<std::int32_t>(args.size()) < argc) {
        if (pos >= record.size()) return std::nullopt;
        size_t end = record.find('\0', pos);
        if (end == std::string_view::npos) end = record.size();
        args.push_back(Unicode::sanitized(record.substr(pos, end - pos)));
        pos = end + 1;
    }
    return args;
}

std::optional<std::vector<std::string>> splitCommandLine(std::string_view cmdline) {
    if (cmdline.empty()) return std::nullopt;
    std::string_view title = cmdline;
    while (!title.empty() && title.back() == '\0') title.remove_suffix(1);
    if (!title.empty() && title.find('\0') == std::string_view::npos) return splitTitle(title);
    // Every argument ends with a zero byte; a process that rewrote its title may leave
    // the last one unterminated.
    if (cmdline.back() == '\0') cmdline.remove_suffix(1);
    std::vector<std::string> args;
    size_t pos = 0;
    while (true) {
        size_t end = cmdline.find('\0', pos);
        args.push_back(Unicode::sanitized(
            cmdline.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos)));
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return args;
}

}  // namespace qg::ProcessArguments
