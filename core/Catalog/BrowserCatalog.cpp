/*
 * Builds the list of browsers with their profiles and answers questions about targets in it.
 * Desktop entries become definitions in discover(), which hands them to assemble() to be merged
 * with the user's own definitions and scanned for profiles; the look-ups then work on the
 * resulting list. When browserLevelOnly is set, targets are reduced to the browser alone, so the
 * target lists, the openable() pair and the private mode check all answer at that level.
 */
#include "Catalog/BrowserCatalog.hpp"

#include "Catalog/DesktopEntry.hpp"
#include "Catalog/DesktopExec.hpp"
#include "Catalog/KnownLinuxBrowsers.hpp"
#include "Catalog/ProfileScanner.hpp"
#include "Model/BrowserFamily.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/Json.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace qg {

namespace fs = std::filesystem;

std::vector<BrowserTarget> BrowserCatalog::allTargets() const {
    std::vector<BrowserTarget> out;
    for (const auto& b : browsers) {
        if (browserLevelOnly) {
            out.push_back(BrowserTarget{b.definition.id});
        } else {
            auto targets = b.targets();
            out.insert(out.end(), targets.begin(), targets.end());
        }
    }
    return out;
}

// In browser-only mode the profile, container and private flag are dropped. The browser id is not
// checked against the catalog.
BrowserTarget BrowserCatalog::openable(const BrowserTarget& target) const {
    if (!browserLevelOnly) return target;
    return BrowserTarget{target.browser};
}

// Candidates of one browser merge into the first of them, which fixes the position and the weight;
// later weights are ignored. Firefox "work" with weight 3, Chrome with 2 and Firefox "home" with 1
// become Firefox with 3 and Chrome with 2, so the order of the input matters.
std::vector<Candidate> BrowserCatalog::openable(const std::vector<Candidate>& candidates) const {
    if (!browserLevelOnly) return candidates;
    std::vector<Candidate> out;
    for (const auto& candidate : candidates) {
        auto kept = std::find_if(out.begin(), out.end(),
                                 [&](const Candidate& c) { return c.target.browser == candidate.target.browser; });
        if (kept == out.end()) {
            out.push_back(Candidate{BrowserTarget{candidate.target.browser}, candidate.weight, candidate.reasons});
            continue;
        }
        // Details are compared with the kept reasons as they stood before this merge.
        const size_t before = kept->reasons.size();
        for (const auto& reason : candidate.reasons) {
            // begin() is taken anew for each reason because push_back may move the vector's
            // storage. The fixed count means that two reasons with equal details inside one later
            // candidate are both added if the kept ones lack that detail.
            bool known = std::any_of(kept->reasons.begin(), kept->reasons.begin() + static_cast<long>(before),
                                     [&](const Reason& r) { return r.detail == reason.detail; });
            if (!known) kept->reasons.push_back(reason);
        }
    }
    return out;
}

bool BrowserCatalog::canOpenPrivately(std::string_view browserID) const {
    if (browserLevelOnly) return false;
    auto b = browser(browserID);
    // An unknown browser id gives false.
    return b && BrowserFamilies::supportsPrivateMode(b->definition.family);
}

// The pointer leads into this catalog's own list, so it must not outlive the catalog or a change
// to that list.
const CatalogBrowser* BrowserCatalog::browser(std::string_view browserID) const {
    for (const auto& b : browsers)
        if (b.definition.id == browserID) return &b;
    return nullptr;
}

// Null when the target names no profile, or when its browser or profile is not in the catalog. The
// pointer has the same lifetime as the one from browser().
const BrowserProfile* BrowserCatalog::profile(const BrowserTarget& target) const {
    if (!target.profile) return nullptr;
    auto b = browser(target.browser);
    if (!b) return nullptr;
    for (const auto& p : b->profiles)
        if (p.id == *target.profile) return &p;
    return nullptr;
}

std::vector<CatalogBrowser> BrowserCatalog::blockedBrowsers() const {
    std::vector<CatalogBrowser> out;
    std::copy_if(browsers.begin(), browsers.end(), std::back_inserter(out),
                 [](const CatalogBrowser& b) { return b.dataBlocked; });
    return out;
}

std::optional<ProfileAvatar> BrowserCatalog::avatar(const BrowserTarget& target) const {
    auto p = profile(target);
    // A container is looked up inside its profile, so without a known profile there is no avatar
    // for it either.
    if (!p) return std::nullopt;
    if (target.container) {
        for (const auto& c : p->containers) {
            if (c.id != *target.container) continue;
            // The fill stays empty when the container has no colour or firefoxColor() does not
            // know it; a colour derived from the container's name is used then. A container id
            // that is not found falls through to the profile's avatar.
            std::optional<std::uint32_t> fill;
            if (c.color) fill = ProfileAvatars::firefoxColor(*c.color);
            return ProfileAvatar(ProfileAvatars::initial(c.name), fill.value_or(ProfileAvatars::stableColor(c.name)),
                                 ProfileAvatars::white);
        }
    }
    return ProfileAvatar(ProfileAvatars::initial(p->name),
                         p->avatarColor.value_or(ProfileAvatars::stableColor(p->name)),
                         p->avatarTextColor.value_or(ProfileAvatars::white), p->avatarPath);
}

BrowserCatalog BrowserCatalog::assemble(std::vector<BrowserDefinition> definitions,
                                        const std::vector<BrowserDefinition>& custom, bool scanProfiles,
                                        const std::map<std::string, std::vector<fs::path>>& otherProfileRoots) {
    // Runs parallel to definitions and must grow with it. Definitions a, b with custom b, c end as
    // a, custom b, c, and the flags as false, true, true.
    std::vector<bool> replaced(definitions.size(), false);
    for (const auto& definition : custom) {
        auto same = std::find_if(definitions.begin(), definitions.end(),
                                 [&](const BrowserDefinition& d) { return d.id == definition.id; });
        if (same != definitions.end()) {
            // Replaced in place, so the browser keeps its position in the list. A later custom
            // definition with the same id also replaces an earlier one.
            replaced[static_cast<size_t>(same - definitions.begin())] = true;
            *same = definition;
        } else {
            definitions.push_back(definition);
            replaced.push_back(true);
        }
    }
    std::vector<CatalogBrowser> browsers;
    browsers.reserve(definitions.size());
    for (size_t i = 0; i < definitions.size(); ++i) {
        auto& definition = definitions[i];
        CatalogBrowser b;
        if (scanProfiles) {
            static const std::vector<fs::path> none;
            // The extra folders were collected for the discovered definition, so they are not
            // applied to one the user supplied, even under the same id.
            auto others = replaced[i] ? otherProfileRoots.end() : otherProfileRoots.find(definition.id);
            b.profiles =
                ProfileScanner::profiles(definition, others == otherProfileRoots.end() ? none : others->second);
            // The scanner is asked for a reason only when it found no profiles. A refusal sets the
            // flag that blockedBrowsers() reads; other problems are kept as text.
            if (b.profiles.empty())
                if (auto problem = ProfileScanner::profileListProblem(definition)) {
                    b.dataBlocked = problem->refused;
                    if (!problem->refused) b.profileListProblem = problem->text;
                }
        }
        // Moved only now, because the scan and the problem check above still read it.
        b.definition = std::move(definition);
        browsers.push_back(std::move(b));
    }
    return BrowserCatalog(std::move(browsers));
}

BrowserCatalog BrowserCatalog::discover(const std::vector<DesktopEntry>& entries,
                                        const std::vector<BrowserDefinition>& custom, const BrowserHomes& homes,
                                        const std::optional<std::string>& searchPath,
                                        const std::function<bool(const std::string&)>& isExecutable,
                                        bool scanProfiles) {
    std::vector<BrowserDefinition> definitions;
    definitions.reserve(entries.size());
    std::map<std::string, std::vector<fs::path>> otherProfileRoots;
    for (const auto& entry : entries) {
        // The code below takes the first word as the program and the rest as its arguments, which
        // needs at least one word.
        if (entry.exec.empty()) continue;
        BrowserDefinition d;
        d.id = entry.id;
        d.appPath = DesktopExec::resolve(entry.exec.front(), searchPath, isExecutable);
        d.launchArguments.assign(entry.exec.begin() + 1, entry.exec.end());
        // For a known browser the table's name wins over the desktop entry's, and the table gives
        // the family and data folder. Others get the family "other" and no data folder.
        if (auto row = KnownLinuxBrowsers::entry(entry.id)) {
            d.name = row->name;
            d.family = row->family;
            auto dataDir = KnownLinuxBrowsers::dataDir(*row, homes);
            if (row->family == BrowserFamily::firefox) {
                // For Firefox, the candidate folders other than the chosen one are kept under the
                // entry's id, and assemble() passes them to the profile scan along with the
                // definition.
                auto& others = otherProfileRoots[entry.id];
                for (auto& folder : KnownLinuxBrowsers::dataDirs(*row, homes))
                    if (folder != dataDir) others.push_back(std::move(folder));
            }
            d.dataDir = dataDir.string();
        } else {
            d.name = entry.name;
            d.family = BrowserFamily::other;
        }
        definitions.push_back(std::move(d));
    }
    return assemble(std::move(definitions), custom, scanProfiles, otherProfileRoots);
}

std::vector<BrowserDefinition> BrowserCatalog::decodeCustomDefinitions(std::string_view text) {
    // Checked on the raw text, so that overly deep input is turned down before the parser builds
    // anything from it.
    if (Json::deeperThan(text, Json::maxDocumentNesting))
        throw CatalogError("The data couldn't be read because it isn't in the correct format: it is nested more than " +
                           std::to_string(Json::maxDocumentNesting) + " levels deep.");
    try {
        auto document = nlohmann::json::parse(text);
        if (!document.is_array())
            throw CatalogError(
                "The data couldn't be read because it isn't in the correct format: expected an array "
                "of browser definitions.");
        // One definition that fails to convert fails the whole list; no partial result is
        // returned.
        return document.get<std::vector<BrowserDefinition>>();
    } catch (const nlohmann::json::exception& error) {
        // For example, "[json.exception.type_error.302] type must be string" is cut to "type must
        // be string" before it goes into the message.
        std::string detail = error.what();
        // nlohmann prefixes its messages with "[json.exception.<kind>.<id>] ".
        if (auto close = detail.find("] "); detail.rfind("[json.exception.", 0) == 0 && close != std::string::npos)
            detail.erase(0, close + 2);
        throw CatalogError("The data couldn't be read because it isn't in the correct format: " + detail + ".");
    }
}

std::vector<BrowserDefinition> BrowserCatalog::loadCustomDefinitions(const fs::path& file) {
    auto text = AtomicFile::read(file);
    // No file contents means no custom definitions, which is not an error; text that is there but
    // does not decode throws CatalogError to the caller.
    if (!text) return {};
    return decodeCustomDefinitions(*text);
}

}  // namespace qg
