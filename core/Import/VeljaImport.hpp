#pragma once

#include "Catalog/BrowserCatalog.hpp"
#include "Import/VeljaPreferences.hpp"
#include "Rules/RuleSet.hpp"
#include "Settings/AppSettings.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// One line of the import's preview.
struct VeljaImportItem {
    // `warning`: what is imported but cannot work on this system (a rule imported
    // switched off, a rule's option or a setting left off).
    enum class Kind { change, unchanged, skipped, note, warning };
    Kind kind = Kind::note;
    std::string text;  // localised

    bool operator==(const VeljaImportItem&) const = default;
};

namespace VeljaImportItemKinds {
std::string_view text(VeljaImportItem::Kind kind);
// The preview's mark: "+", "=", "−" (U+2212), "i" and "!".
std::string_view symbol(VeljaImportItem::Kind kind);
}  // namespace VeljaImportItemKinds

// What importing Velja's preferences would do. Made by VeljaImport::plan; nothing is
// changed until the caller applies it.
struct VeljaImportPlan {
    // The settings the plan started from, and those with every change of the plan made.
    AppSettings base;
    AppSettings settings;
    std::vector<Rule> newRules;
    std::vector<VeljaImportItem> items;
    // The new rules imported switched off because they cannot work here, by name, and
    // the settings left off for the same reason, by label.
    std::vector<std::string> switchedOff;
    std::vector<std::string> leftOff;

    std::vector<VeljaImportItem> changes() const;
    bool hasChanges() const;
    // The rule set with its version and rules kept and the new rules appended.
    RuleSet applied(const RuleSet& rules) const;
    // `current` with only the fields the plan changed set to the plan's values, so
    // changes made since the plan was made stay.
    AppSettings applied(const AppSettings& current) const;
    // What applying the plan did, in one line: "3 change(s) imported, 1 rule(s) switched
    // off: “Mail (from Velja)”."
    std::string result() const;
};

// The mapping of Velja's preferences onto this program's settings and rules.
namespace VeljaImport {

// A web service Velja routes separately.
struct Service {
    std::string key;                     // Velja's preference key
    std::string name;                    // display name (not localised)
    std::optional<std::string> appLink;  // the app link's identifier
    std::vector<std::string> hosts;      // host-matcher patterns of its web addresses
};

// The 29 services in Velja's order.
const std::vector<Service>& services();

// Installed-application test by bundle identifier.
using IsInstalled = std::function<bool(const std::string& bundleID)>;

// Pure: reads nothing, changes nothing it is given. `isInstalled` is asked about the ids
// of desktop entries: programs Velja names by bundle identifier are looked for by the ids
// of their desktop entries (LinuxCounterparts), and what this desktop cannot do is
// imported switched off, with a warning.
VeljaImportPlan plan(const VeljaPreferences& prefs, const AppSettings& settings, const RuleSet& rules,
                     const BrowserCatalog& catalog, const IsInstalled& isInstalled);

// A short text of a condition ("example.com, www.example.com", "from org.app").
std::string summary(const Matcher& matcher);

// Velja's rule conditions in this program's matcher language: one Velja condition
// gives none or several matchers; a list gives nothing, the one matcher, or `any`.
std::vector<Matcher> convert(const VeljaMatcher& matcher);
std::optional<Matcher> matcher(const std::vector<VeljaMatcher>& matchers);
// Without a leading "https://", then "http://", then "www." (any letter case).
std::string stripScheme(std::string_view text);
// "^https?://(?:www\.)?": a converted pattern's anchor at the start of a link.
inline constexpr std::string_view linkStart = "^https?://(?:www\\.)?";

}  // namespace VeljaImport
}  // namespace qg
