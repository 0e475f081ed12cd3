/*
 * Collects what the share command was given and turns it into one command URL. addItem sorts each
 * argument into the links or the texts, reading a small file on the way to see whether it holds a
 * link; commandURL later joins both lists, leaving file links out. An item that is neither a link
 * nor an existing file ends up as text.
 */
#include "Input/SharedContent.hpp"

#include "Input/AppURLCommand.hpp"
#include "Model/URL.hpp"
#include "Support/Unicode.hpp"

#include <fstream>
#include <iterator>

namespace qg {

namespace fs = std::filesystem;

namespace {

// The scheme written before the first ":", lower-cased; empty when the text has none.
std::string schemeOf(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    auto scheme = text.substr(0, colon);
    auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // The scheme must start with a letter and hold only scheme characters, so a path such as
    // "dir/a:b" has none.
    if (!isAlpha(scheme[0])) return {};
    for (char c : scheme)
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
    return Unicode::asciiLower(scheme);
}

// The path of a file link on this computer; nothing for another host.
std::optional<fs::path> localPath(const URL& url) {
    auto host = url.host().value_or("");
    if (!host.empty() && Unicode::asciiLower(host) != "localhost") return std::nullopt;
    auto path = Percent::decode(url.rawPath());
    if (path.empty() || path[0] != '/') return std::nullopt;
    return fs::path(path);
}

// The text of a regular file of at most LinkFile::maxBytes; nothing for anything else.
std::optional<std::string> smallFile(const fs::path& path) {
    std::error_code ec;
    // The error_code overloads turn a missing or unreadable path into "nothing" instead of an
    // exception. Asking for a regular file keeps out pipes and devices, where reading could block.
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    auto size = fs::file_size(path, ec);
    if (ec || size > LinkFile::maxBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

std::string_view trimmed(std::string_view text) {
    // The carriage return is included because lines are split at "\n" only, and files with "\r\n"
    // endings would otherwise keep it in their values.
    const char* blanks = " \t\r";
    auto begin = text.find_first_not_of(blanks);
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

}  // namespace

// For example, "a&b=c" becomes "a%26b%3Dc", so it cannot be read as two query items.
std::string ShareEncoding::value(std::string_view text) { return Percent::encode(text, valueKeep); }

std::optional<std::string> LinkFile::link(std::string_view text) {
    // Drops a UTF-8 byte order mark, which would otherwise hide the "[" of a section header on the
    // first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string section;
    std::optional<std::string> url;
    std::string type;
    bool shortcut = false;
    size_t start = 0;
    // "<=" together with start = end + 1 reads a last line without a line feed and still ends: for
    // "ab", end is 2 and start becomes 3.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        auto line = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[') {
            // One unclosed header rejects the whole text. This also covers a lone "[", so the
            // size() - 2 below cannot wrap around.
            if (line.back() != ']') return std::nullopt;
            section = std::string(line.substr(1, line.size() - 2));
            if (section == "InternetShortcut") shortcut = true;
            continue;
        }
        if (section != "InternetShortcut" && section != "Desktop Entry") continue;
        // Splits at the first "=", so an address with "?q=1" in it stays whole.
        auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        auto key = trimmed(line.substr(0, equals));
        auto value = std::string(trimmed(line.substr(equals + 1)));
        // The first value of a key counts, as in desktop entries.
        if (key == "URL" && !url && (section == "InternetShortcut" || !shortcut)) url = value;
        if (key == "Type" && section == "Desktop Entry" && type.empty()) type = value;
    }
    // An empty first "URL=" counts as the value, so the result is nothing even if a later line has
    // an address.
    if (!url || url->empty()) return std::nullopt;
    // A desktop entry must say Type=Link: one of another type may have a URL key without being a
    // link.
    if (!shortcut && type != "Link") return std::nullopt;
    return url;
}

void SharedContent::addItem(std::string_view item, const fs::path& workingDirectory) {
    std::optional<fs::path> file;
    const std::string scheme = schemeOf(item);
    // White space rules a link out: "note: call back" starts like one but is handled as a path or
    // text.
    if (!scheme.empty() && !Unicode::containsWhiteSpace(item)) {
        auto url = URL::parse(item);
        // The assignment inside the condition is meant: file is set only for a file link naming a
        // local path, which goes on to the link file test below. Other links, and file links to
        // another host, are kept as written.
        if (scheme != "file" || !url || !(file = localPath(*url))) {
            urls.emplace_back(item);
            return;
        }
    } else if (!item.empty()) {
        fs::path path(item);
        if (path.is_relative()) path = workingDirectory / path;
        // With an error_code, text too long to be a path counts as not existing and stays text
        // instead of throwing.
        std::error_code ec;
        if (fs::exists(path, ec)) file = path.lexically_normal();
    }
    if (!file) {
        texts.emplace_back(item);
        return;
    }
    if (auto text = smallFile(*file))
        if (auto link = LinkFile::link(*text)) {
            urls.push_back(std::move(*link));
            return;
        }
    // Another file: shared as a file link, which is never sent.
    urls.push_back("file://" + Percent::encode(file->string(), Percent::pathKeep));
}

std::optional<std::string> SharedContent::commandURL(std::string_view command,
                                                     const std::optional<std::string>& source) const {
    std::vector<std::string> items;
    for (const auto& url : urls)
        if (schemeOf(url) != "file") items.push_back("url=" + ShareEncoding::value(url));
    std::string joined;
    // Empty texts keep their line: "a", "" and "b" give "a\n\nb". If all are empty, only line
    // feeds remain and trimming leaves nothing.
    for (size_t i = 0; i < texts.size(); ++i) joined += (i ? "\n" : "") + texts[i];
    const std::string text = Unicode::trimWhiteSpace(joined);
    // Tested before the source is added, so a source alone does not make a command.
    if (items.empty() && text.empty()) return std::nullopt;
    if (!text.empty()) items.push_back("text=" + ShareEncoding::value(text));
    if (source) items.push_back("source=" + ShareEncoding::value(*source));

    std::string out = std::string(AppURLCommand::scheme) + "://" + std::string(command) + "?";
    // The values are encoded by now, so each "&" written here separates two items.
    for (size_t i = 0; i < items.size(); ++i) out += (i ? "&" : "") + items[i];
    return out;
}

}  // namespace qg
