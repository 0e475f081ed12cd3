#include "Catalog/DesktopEntries.hpp"

#include "Catalog/CatalogText.hpp"

#include <algorithm>
#include <set>

namespace qg::DesktopEntries {

namespace fs = std::filesystem;

const std::vector<std::string> excludedIDs{"quillgate", "re.ulvedrin.Junction"};

namespace {

constexpr size_t maxEntryBytes = 1u << 20;

std::string variable(const std::map<std::string, std::string>& environment, const char* name,
                     const std::string& fallback) {
    auto it = environment.find(name);
    return it != environment.end() && !it->second.empty() ? it->second : fallback;
}

fs::path standardised(const std::string& path, const fs::path& home) {
    fs::path p;
    if (path == "~")
        p = home;
    else if (path.rfind("~/", 0) == 0)
        p = home / path.substr(2);
    else
        p = path;
    std::string text = p.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Relative paths of the ".desktop" files below `folder`, sorted; linked
// folders are listed as entries but never entered, so links cannot loop.
std::vector<std::string> desktopFiles(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return out;
    for (const fs::recursive_directory_iterator end; it != end;) {
        const auto& path = it->path();
        std::string relative = path.lexically_relative(folder).string();
        if (relative.size() >= 8 && relative.compare(relative.size() - 8, 8, ".desktop") == 0)
            out.push_back(std::move(relative));
        it.increment(ec);
        if (ec) {
            // A sub-folder that cannot be listed is left out; the rest goes on.
            ec.clear();
            if (it == end) break;
            it.pop(ec);
            if (ec) break;
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

std::vector<fs::path> applicationDirectories(const fs::path& home,
                                             const std::map<std::string, std::string>& environment) {
    std::vector<std::string> candidates;
    candidates.push_back(variable(environment, "XDG_DATA_HOME", (home / ".local/share").string()));
    std::string dirs = variable(environment, "XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        if (end > start) candidates.push_back(dirs.substr(start, end - start));
        start = end + 1;
    }
    candidates.push_back((home / ".local/share/flatpak/exports/share").string());
    candidates.push_back("/var/lib/flatpak/exports/share");
    candidates.push_back("/var/lib/snapd/desktop");

    std::vector<fs::path> out;
    std::set<fs::path> seen;
    for (const auto& candidate : candidates) {
        auto path = standardised(candidate, home);
        if (!seen.insert(path).second) continue;
        out.push_back(path / "applications");
    }
    return out;
}

std::vector<DesktopEntry> load(const std::vector<fs::path>& folders) {
    std::set<std::string> seen;
    std::vector<DesktopEntry> out;
    for (const auto& folder : folders) {
        for (const auto& relative : desktopFiles(folder)) {
            std::string id = relative.substr(0, relative.size() - 8);
            std::replace(id.begin(), id.end(), '/', '-');
            if (!seen.insert(id).second) continue;
            auto file = folder / relative;
            auto text = CatalogText::readRegularFile(file, maxEntryBytes);
            if (!text || !CatalogText::isValidUTF8(*text)) continue;
            if (auto entry = DesktopEntry::parse(*text, id, file.string())) out.push_back(std::move(*entry));
        }
    }
    return out;
}

std::vector<DesktopEntry> httpHandlers(const std::vector<DesktopEntry>& entries,
                                       const std::optional<std::string>& ownID) {
    std::vector<DesktopEntry> out;
    for (const auto& entry : entries) {
        if (!entry.handlesWebLinks() || entry.hidden) continue;
        if (ownID && entry.id == *ownID) continue;
        if (std::find(excludedIDs.begin(), excludedIDs.end(), entry.id) != excludedIDs.end()) continue;
        out.push_back(entry);
    }
    return out;
}

std::vector<DesktopEntry> httpHandlers(const fs::path& home, const std::map<std::string, std::string>& environment) {
    return httpHandlers(load(applicationDirectories(home, environment)), std::string("quillgate"));
}

}  // namespace qg::DesktopEntries
