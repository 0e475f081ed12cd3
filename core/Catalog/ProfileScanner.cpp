/*
 * Builds profile lists from the files that Chromium and Firefox browsers keep in their data
 * folders. profiles picks the reader by browser family; each reader parses its list file, then
 * opens further files in every profile folder for accounts and pictures or for containers. JSON is
 * reached through small helpers that return null for a missing member or a wrong type, so a
 * damaged entry mostly loses single fields instead of ending the scan. Since the readers hide
 * failures behind empty lists, profileListProblem reads the list file separately to report why it
 * could not be read. Nothing is cached, so each call reads the disk again.
 */
#include "Catalog/ProfileScanner.hpp"

#include "Catalog/CatalogText.hpp"
#include "Catalog/INI.hpp"
#include "Catalog/ProfileAvatar.hpp"

#include <nlohmann/json.hpp>

#include "Support/AtomicFile.hpp"
#include "Support/RegularFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace qg::ProfileScanner {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Other programs' files are small; anything larger is not read.
constexpr size_t maxFileBytes = 16u << 20;

std::optional<std::string> readText(const fs::path& file) { return CatalogText::readRegularFile(file, maxFileBytes); }

// Parsing runs with exceptions off, so malformed text comes back as a discarded value and looks
// the same to callers as a file that could not be read.
std::optional<json> readJSON(const fs::path& file) {
    auto text = readText(file);
    if (!text) return std::nullopt;
    auto value = json::parse(*text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// The returned pointer refers into the given object, so the parsed document must outlive it. A
// value that is not an object has no members and gives null, which lets callers pass in values
// they have not checked.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const std::string* stringMember(const json& object, const char* key) {
    auto value = member(object, key);
    return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

// "Default" first, then "Profile N" by N, then everything else.
long long chromiumRank(const std::string& key) {
    if (key == "Default") return -1;
    static constexpr std::string_view prefix = "Profile ";
    // A key that does not read as "Profile " and a whole number gets the largest rank. Keys of
    // equal rank are then ordered by their text in chromium.
    if (key.rfind(prefix, 0) != 0) return LLONG_MAX;
    std::string_view digits = std::string_view(key).substr(prefix.size());
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return LLONG_MAX;
    long long value = 0;
    // Negative numbers are built downwards, so that LLONG_MIN can be reached without overflow. The
    // limit is tested before each multiplication: with 922337203685477580 read so far, a following
    // 7 still fits and gives LLONG_MAX, while an 8 is rejected.
    for (char c : digits) {
        int digit = c - '0';
        // A number beyond the 64-bit range does not read as a number.
        if (negative ? value < (LLONG_MIN + digit) / 10 : value > (LLONG_MAX - digit) / 10) return LLONG_MAX;
        value = value * 10 + (negative ? -digit : digit);
    }
    return value;
}

// A folder name that stays inside its parent folder.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool isReadableRegularFile(const fs::path& file) {
    std::error_code ec;
    // The status is taken without following links, so a symbolic link does not count even when it
    // leads to a regular file.
    if (!fs::is_regular_file(fs::symlink_status(file, ec))) return false;
    // Opening the file tests the read permission itself. The file may be replaced after the check
    // above: O_NOFOLLOW then refuses a link, and O_NONBLOCK keeps the call from waiting on a pipe
    // without a writer.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// The localisation key of a built-in container. Firefox writes it as "l10nId";
// "l10nID" is read first for files that spell it that way.
const std::string* l10nIdentifier(const json& identity) {
    if (auto key = stringMember(identity, "l10nID")) return key;
    return stringMember(identity, "l10nId");
}

}  // namespace

std::vector<BrowserProfile> chromium(const fs::path& userDataDir) {
    auto state = readJSON(userDataDir / "Local State");
    if (!state) return {};
    auto profile = member(*state, "profile");
    if (!profile || !profile->is_object()) return {};
    auto cache = member(*profile, "info_cache");
    if (!cache || !cache->is_object()) return {};

    // Pairs sort by rank first and text second, so "Profile 2" comes before "Profile 10", which
    // plain text order would reverse.
    std::vector<std::pair<long long, std::string>> keys;
    for (auto it = cache->begin(); it != cache->end(); ++it)
        // A key that is not a plain folder name would lead outside the user-data folder.
        if (isPlainFileName(it.key())) keys.emplace_back(chromiumRank(it.key()), it.key());
    std::sort(keys.begin(), keys.end());

    std::vector<BrowserProfile> out;
    for (const auto& [rank, key] : keys) {
        // The const operator[] requires the key to exist; it does, because the keys were collected
        // from this same object.
        const json& value = (*cache)[key];
        // An entry that is not an object still yields a profile, named after its folder and
        // without the fields read from the entry.
        const json* info = value.is_object() ? &value : nullptr;
        BrowserProfile p;
        p.id = key;
        p.path = userDataDir / key;
        auto name = info ? stringMember(*info, "name") : nullptr;
        p.name = name ? *name : key;
        auto user = info ? stringMember(*info, "user_name") : nullptr;
        // An empty user name means no signed-in address, so the email stays unset and
        // googleAccounts gets no primary address to put first.
        if (user && !user->empty()) p.email = *user;
        p.googleAccounts = googleAccounts(p.path, p.email);
        p.avatarPath = chromiumPicture(p.path, info);
        if (info) {
            p.avatarColor = ProfileAvatars::argb(member(*info, "default_avatar_fill_color"));
            // The highlight colour stands in only when the fill colour is missing or not a number.
            // The text colour below has no such substitute.
            if (!p.avatarColor) p.avatarColor = ProfileAvatars::argb(member(*info, "profile_highlight_color"));
            p.avatarTextColor = ProfileAvatars::argb(member(*info, "default_avatar_stroke_color"));
        }
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<std::string> googleAccounts(const fs::path& profileDir, const std::optional<std::string>& primary) {
    std::vector<std::string> out;
    // The primary address goes in first and unfiltered, so it survives every early return below
    // and also takes part in the search for repeats.
    if (primary) out.push_back(*primary);
    auto preferences = readJSON(profileDir / "Preferences");
    if (!preferences) return out;
    auto accounts = member(*preferences, "account_info");
    if (!accounts || !accounts->is_array()) return out;
    // One element that is not an object discards the whole array, leaving just the primary
    // address.
    if (!std::all_of(accounts->begin(), accounts->end(), [](const json& a) { return a.is_object(); })) return out;
    for (const auto& account : *accounts) {
        auto email = stringMember(account, "email");
        if (!email) continue;
        std::string trimmed(CatalogText::trimSpaces(*email));
        if (trimmed.find('@') == std::string::npos) continue;
        bool known = std::any_of(out.begin(), out.end(),
                                 [&](const std::string& a) { return CatalogText::equalIgnoringCase(a, trimmed); });
        if (!known) out.push_back(std::move(trimmed));
    }
    return out;
}

std::optional<std::string> chromiumPicture(const fs::path& profileDir, const json* info) {
    std::vector<std::string> candidates;
    if (info) {
        auto named = stringMember(*info, "gaia_picture_file_name");
        if (named && !named->empty()) candidates.push_back(*named);
    }
    // The fixed name is tried even when the entry names a picture, so a named file that is gone or
    // unreadable still falls back to it.
    candidates.emplace_back("Google Profile Picture.png");
    for (const auto& candidate : candidates) {
        // Only a regular file directly inside the profile folder.
        if (!isPlainFileName(candidate)) continue;
        auto file = profileDir / candidate;
        if (isReadableRegularFile(file)) return file.string();
    }
    return std::nullopt;
}

std::vector<BrowserProfile> firefox(const fs::path& profilesRoot) {
    auto text = readText(profilesRoot / "profiles.ini");
    // Text that is not valid UTF-8 rejects the whole file, since names and paths are taken from it
    // unchanged.
    if (!text || !CatalogText::isValidUTF8(*text)) return {};
    std::vector<BrowserProfile> out;
    for (const auto& section : INI::parse(*text)) {
        if (section.name.rfind("Profile", 0) != 0) continue;
        auto name = section.values.find("Name");
        auto path = section.values.find("Path");
        if (name == section.values.end() || path == section.values.end()) continue;
        auto relative = section.values.find("IsRelative");
        // Only the exact value "1" makes the path relative to the root; a missing key means that
        // the path is used as written.
        bool isRelative = relative != section.values.end() && relative->second == "1";
        BrowserProfile p;
        // The name also serves as the identifier, which is why the overload with other roots
        // compares identifiers to find profiles of the same name.
        p.id = name->second;
        p.name = name->second;
        p.path = isRelative ? profilesRoot / path->second : fs::path(path->second);
        p.containers = containers(p.path);
        p.avatarColor = ProfileAvatars::stableColor(name->second);
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<BrowserProfile> firefox(const fs::path& profilesRoot, const std::vector<fs::path>& otherRoots) {
    auto out = firefox(profilesRoot);
    if (otherRoots.empty()) return out;
    // Both sides of the folder comparison pass through this, so a folder reached through a link
    // matches its real location. Parts that do not exist are allowed; on an error the path is only
    // tidied as text.
    auto resolved = [](const fs::path& path) {
        std::error_code ec;
        auto canonical = fs::weakly_canonical(path, ec);
        return ec ? path.lexically_normal() : canonical;
    };
    std::vector<fs::path> folders;
    for (const auto& p : out) folders.push_back(resolved(p.path));
    for (const auto& root : otherRoots) {
        for (auto& p : firefox(root)) {
            auto folder = resolved(p.path);
            // The lists grow as profiles are added, so a profile is also checked against those
            // from earlier roots, and the first root that has it wins. Profiles of the browser's
            // own root are all kept, even if they repeat one another.
            bool listed = std::find(folders.begin(), folders.end(), folder) != folders.end() ||
                          std::any_of(out.begin(), out.end(), [&](const BrowserProfile& o) { return o.id == p.id; });
            if (listed) continue;
            folders.push_back(std::move(folder));
            // The browser's own list does not have this profile, so it cannot be opened by name.
            p.openByPath = true;
            out.push_back(std::move(p));
        }
    }
    return out;
}

std::vector<FirefoxContainer> containers(const fs::path& profileDir) {
    auto document = readJSON(profileDir / "containers.json");
    if (!document) return {};
    auto identities = member(*document, "identities");
    if (!identities || !identities->is_array()) return {};
    // As with the accounts, a single element that is not an object makes the whole list count as
    // malformed.
    if (!std::all_of(identities->begin(), identities->end(), [](const json& i) { return i.is_object(); })) return {};
    std::vector<FirefoxContainer> out;
    for (const auto& identity : *identities) {
        auto isPublic = member(identity, "public");
        // Only an explicit false hides a container; a missing or non-boolean "public" leaves it
        // listed.
        if (isPublic && isPublic->is_boolean() && !isPublic->get<bool>()) continue;
        auto context = member(identity, "userContextId");
        if (!context || !context->is_number_integer()) continue;
        FirefoxContainer c;
        // The integer is kept as its JSON text, so 3 becomes "3"; TargetLabel compares this text
        // with a target's container.
        c.id = context->dump();
        if (auto name = stringMember(identity, "name")) {
            c.name = *name;
        } else if (auto l10n = l10nIdentifier(identity)) {
            std::string stripped = *l10n;
            static constexpr std::string_view marker = "user-context-";
            // The search resumes where the marker was removed, so markers that follow each other
            // directly all go: "user-context-work" leaves "work".
            for (auto at = stripped.find(marker); at != std::string::npos; at = stripped.find(marker, at))
                stripped.erase(at, marker.size());
            c.name = CatalogText::capitalizeFirst(stripped);
        } else {
            c.name = "Container " + c.id;
        }
        auto color = stringMember(identity, "color");
        if (color && !color->empty()) c.color = *color;
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<BrowserProfile> profiles(const BrowserDefinition& definition, const std::vector<fs::path>& otherRoots) {
    if (!definition.dataDir) return {};
    switch (definition.family) {
    case BrowserFamily::chromium: return chromium(*definition.dataDir);
    case BrowserFamily::firefox: return firefox(*definition.dataDir, otherRoots);
    default: return {};
    }
}

std::optional<ListProblem> profileListProblem(const BrowserDefinition& definition) {
    if (!definition.dataDir) return std::nullopt;
    // These must stay the same files that chromium and firefox read, or the reported problem would
    // not explain an empty list.
    const char* probe = definition.family == BrowserFamily::chromium  ? "Local State"
                        : definition.family == BrowserFamily::firefox ? "profiles.ini"
                                                                      : nullptr;
    if (!probe) return std::nullopt;
    try {
        // The content is read and dropped, because a file can open and still fail while being
        // read. It is not parsed, so malformed content is not reported here.
        if (auto file = RegularFile::open(fs::path(*definition.dataDir) / probe)) file->readAll(maxFileBytes);
        return std::nullopt;
    } catch (const FileError& error) {
        return ListProblem{error.what(), error.code() == EACCES || error.code() == EPERM};
    }
}

}  // namespace qg::ProfileScanner
