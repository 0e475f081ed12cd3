#include "Catalog/DesktopEntry.hpp"

#include "Catalog/CatalogText.hpp"
#include "Catalog/DesktopExec.hpp"

#include <algorithm>
#include <map>

namespace qg {

bool DesktopEntry::handlesWebLinks() const {
    return std::any_of(mimeTypes.begin(), mimeTypes.end(), [](const std::string& m) {
        return m == "x-scheme-handler/https" || m == "x-scheme-handler/http";
    });
}

namespace {
// The pieces of a list value ("a;b;"), blanks around each trimmed, empty ones left out.
std::vector<std::string> listValue(std::string_view rest, char separator = ';') {
    std::vector<std::string> pieces;
    while (!rest.empty()) {
        auto end = rest.find(separator);
        auto piece = CatalogText::trimSpaces(rest.substr(0, end));
        if (!piece.empty()) pieces.emplace_back(piece);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return pieces;
}
}  // namespace

bool DesktopEntry::shownOn(std::string_view currentDesktops) const {
    if (hidden) return false;
    const auto current = listValue(currentDesktops, ':');
    auto named = [&](const std::vector<std::string>& desktops) {
        return std::any_of(desktops.begin(), desktops.end(), [&](const std::string& desktop) {
            return std::find(current.begin(), current.end(), desktop) != current.end();
        });
    };
    if (!onlyShowIn.empty() && !named(onlyShowIn)) return false;
    return !named(notShowIn);
}

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text, std::string id, std::string path) {
    std::map<std::string, std::string, std::less<>> keys;
    bool inMain = false;
    for (auto raw : CatalogText::lines(text)) {
        auto line = CatalogText::trimSpaces(raw);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            inMain = line == "[Desktop Entry]";
            continue;
        }
        if (!inMain) continue;
        auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        auto key = CatalogText::trimSpaces(line.substr(0, eq));
        if (key.find('[') != std::string_view::npos) continue;  // a localised key
        keys.emplace(std::string(key), std::string(CatalogText::trimSpaces(line.substr(eq + 1))));
    }
    auto value = [&](std::string_view key) -> const std::string* {
        auto it = keys.find(key);
        return it == keys.end() ? nullptr : &it->second;
    };
    if (auto type = value("Type"); type && *type != "Application") return std::nullopt;
    auto name = value("Name");
    auto exec = value("Exec");
    if (!name || !exec) return std::nullopt;

    DesktopEntry entry;
    entry.id = std::move(id);
    entry.name = *name;
    entry.exec = DesktopExec::arguments(*exec);
    if (entry.exec.empty()) return std::nullopt;
    if (auto mime = value("MimeType")) entry.mimeTypes = listValue(*mime);
    if (auto wmClass = value("StartupWMClass")) entry.startupWMClass = *wmClass;
    if (auto only = value("OnlyShowIn")) entry.onlyShowIn = listValue(*only);
    if (auto not_ = value("NotShowIn")) entry.notShowIn = listValue(*not_);
    auto noDisplay = value("NoDisplay");
    auto hidden = value("Hidden");
    entry.hidden = (noDisplay && *noDisplay == "true") || (hidden && *hidden == "true");
    entry.path = std::move(path);
    return entry;
}

}  // namespace qg
