/*
 * Turns another program's preferences into a plan: settings to write, rules to add and a list of
 * items telling what the steps did. `plan` runs the builder's steps one after another; they change
 * the builder's settings and rules, not the caller's, and log outcomes through `add`. `browser`
 * and `target` map the file's identifiers to what is installed here, and `propose` holds back
 * rules that are already known. The plan changes nothing by itself: the two `applied` methods
 * merge it into the rules and settings passed to them, comparing with the settings it started from
 * to find its own changes.
 */
#include "Import/VeljaImport.hpp"

#include "Catalog/KnownBrowsers.hpp"
#include "Catalog/TargetLabel.hpp"
#include "Import/ImportText.hpp"
#include "Import/LinuxCounterparts.hpp"
#include "Import/VeljaImportBuilder.hpp"
#include "LinkPrep/AppLinks.hpp"
#include "Model/UUID.hpp"
#include "Support/EnumText.hpp"
#include "Support/L10n.hpp"
#include "Support/Overloads.hpp"
#include "Support/UnicodeText.hpp"

#include <algorithm>

namespace qg {

namespace {

using ImportText::joined;

// Texts behind `VeljaImportItemKinds::text`; a new kind needs a row here and a case in `symbol`.
constexpr auto itemKindNames = enumText<VeljaImportItem::Kind>({{VeljaImportItem::Kind::change, "change"},
                                                                {VeljaImportItem::Kind::unchanged, "unchanged"},
                                                                {VeljaImportItem::Kind::skipped, "skipped"},
                                                                {VeljaImportItem::Kind::note, "note"},
                                                                {VeljaImportItem::Kind::warning, "warning"}});

// One of Velja's switches and the setting it maps to.
struct Switch {
    const char* key;
    // A pointer to member, so that `flags` can set the field and `VeljaImportPlan::applied` can
    // carry it over from the same row.
    bool AppSettings::*setting;
    // True where the switch and the setting mean opposites, such as a switch that hides what the
    // setting shows.
    bool inverted;
    // Also the key handed to `L10n::tr`, so it has to stay untranslated here.
    const char* label;
    // Whether the setting, when on, takes effect on Linux.
    bool worksOnLinux = true;
};

// One row is enough for a new switch: `flags` imports it and the settings merge covers its field.
// The table is never freed, so references to it hold until the process ends.
const std::vector<Switch>& switches() {
    static const auto& table = *new const std::vector<Switch>{
        {"removeTrackingParameters", &AppSettings::stripTracking, false,
         "Always remove tracking parameters before opening"},
        {"removeTrackingParametersOnClipboard", &AppSettings::cleanCopiedLinks, false,
         "Remove tracking from links you copy"},
        {"forceHTTPS", &AppSettings::forceHTTPS, false, "Open http:// links with https://"},
        {"expandShortURLs", &AppSettings::expandShortLinks, false,
         "Expand short links (bit.ly, t.co, tinyurl.com, lnkd.in…)"},
        {"hideMenuBarIcon", &AppSettings::showTrayIcon, true, "Show the icon in the tray"},
        // A browser started here always comes to the front.
        {"openInBackground", &AppSettings::openInBackground, false,
         "Open links in the background (the browser stays behind)", false},
        {"prompt_skipIfScreenIsLocked", &AppSettings::noPickerWhenLocked, false,
         "When the screen is locked, open links without asking"},
    };
    return table;
}

// Null both for a service without an app link and for an id that the link table lacks; otherwise a
// pointer into that table, which the caller does not own.
const AppLink* appLinkOf(const VeljaImport::Service& service) {
    if (!service.appLink) return nullptr;
    for (const auto& link : AppLinks::all())
        if (link.id == *service.appLink) return &link;
    return nullptr;
}

// The keys as the keyboards here name them: "Shift+Alt".
std::string modifierText(AlternativeModifier modifier) {
    if (modifier == AlternativeModifier::off) return L10n::tr("Off");
    return AlternativeModifiers::keyNames(modifier);
}

// The names A and B become “A”, “B”; used for the rules named in `VeljaImportPlan::result`.
std::string quotedList(const std::vector<std::string>& names) {
    std::vector<std::string> quoted;
    for (const auto& name : names) quoted.push_back("\u201C" + name + "\u201D");
    return joined(quoted, ", ");
}

}  // namespace

std::string_view VeljaImportItemKinds::text(VeljaImportItem::Kind kind) { return itemKindNames.text(kind); }

std::string_view VeljaImportItemKinds::symbol(VeljaImportItem::Kind kind) {
    // There is no default, so a compiler can warn about a kind without a case; the return after
    // the switch serves values outside the enumeration.
    switch (kind) {
    case VeljaImportItem::Kind::change: return "+";
    case VeljaImportItem::Kind::unchanged: return "=";
    case VeljaImportItem::Kind::skipped: return "\u2212";
    case VeljaImportItem::Kind::note: return "i";
    case VeljaImportItem::Kind::warning: return "!";
    }
    return "";
}

// ---- the plan --------------------------------------------------------------------------

std::vector<VeljaImportItem> VeljaImportPlan::changes() const {
    std::vector<VeljaImportItem> out;
    std::copy_if(items.begin(), items.end(), std::back_inserter(out),
                 [](const auto& item) { return item.kind == VeljaImportItem::Kind::change; });
    return out;
}

bool VeljaImportPlan::hasChanges() const {
    // Stops at the first change instead of building the list that `changes` returns.
    return std::any_of(items.begin(), items.end(),
                       [](const auto& item) { return item.kind == VeljaImportItem::Kind::change; });
}

RuleSet VeljaImportPlan::applied(const RuleSet& rules) const {
    RuleSet out = rules;
    // New rules go behind the existing ones, whose order stays as it is.
    out.rules.insert(out.rules.end(), newRules.begin(), newRules.end());
    return out;
}

std::string VeljaImportPlan::result() const {
    // Counts only items of kind change, so notes, warnings, skipped and unchanged items do not
    // raise the number. Three changes with nothing switched off read "3 change(s) imported."
    // before translation.
    const auto count = static_cast<long long>(changes().size());
    std::string line = switchedOff.empty()
                           ? L10n::tr("%lld change(s) imported.", {count})
                           : L10n::tr("%lld change(s) imported, %lld rule(s) switched off: %@.",
                                      {count, static_cast<long long>(switchedOff.size()), quotedList(switchedOff)});
    if (!leftOff.empty())
        line += " " + L10n::tr("Left off, as they cannot work on this desktop: %@.", {joined(leftOff, "; ")});
    return line;
}

AppSettings VeljaImportPlan::applied(const AppSettings& current) const {
    // A three-way merge: a field is written only if the plan moved it away from `base`, so edits
    // made since the plan was drawn up survive. With base off, plan on and current off, the result
    // is on; with base and plan both off, a current on stays on.
    AppSettings out = current;
    // Every settings field that a step writes needs a call below; without one its change would be
    // listed in the plan but never reach the result.
    auto carry = [&](auto AppSettings::*field) {
        if (settings.*field != base.*field) out.*field = settings.*field;
    };
    // The fields the plan's steps write.
    carry(&AppSettings::alwaysAsk);
    carry(&AppSettings::targetOrder);
    carry(&AppSettings::alternativeBrowser);
    carry(&AppSettings::alternativeModifier);
    for (const auto& row : switches()) carry(row.setting);
    // Overrides are merged per id rather than as a whole, so entries in `current` that the plan
    // did not add or flip are kept.
    for (const auto& [id, on] : settings.appLinkOverrides) {
        auto before = base.appLinkOverrides.find(id);
        if (before == base.appLinkOverrides.end() || before->second != on) out.appLinkOverrides[id] = on;
    }
    return out;
}

namespace VeljaImport {

// A row holds the preference key, the name shown, the id of the app link if there is one, and the
// hosts for a browser rule. Without a link id a choice can at most become a browser rule; without
// hosts `browserRule` skips it.
const std::vector<Service>& services() {
    static const auto& table = *new const std::vector<Service>{
        {"googleMeetApp", "Google Meet", std::nullopt, {"meet.google.com"}},
        {"zoomApp", "Zoom", "zoom", {"*.zoom.us"}},
        {"microsoftTeamsApp", "Microsoft Teams", "teams", {"teams.microsoft.com"}},
        {"figmaApp", "Figma", "figma", {"*.figma.com"}},
        {"spotifyApp", "Spotify", "spotify", {"open.spotify.com"}},
        {"musicApp", "Apple Music", "apple-music", {"music.apple.com"}},
        {"discordApp", "Discord", "discord", {"*.discord.com"}},
        {"linearApp", "Linear", "linear", {"linear.app"}},
        {"notionApp", "Notion", "notion", {"*.notion.so"}},
        {"appStoreApp", "App Store", "app-store", {"apps.apple.com"}},
        {"onePasswordApp", "1Password", "1password", {"start.1password.com"}},
        {"airtableApp", "Airtable", std::nullopt, {"*.airtable.com"}},
        {"amazonChimeApp", "Amazon Chime", std::nullopt, {"*.chime.aws"}},
        {"aroundApp", "Around", std::nullopt, {"*.around.co"}},
        {"asanaApp", "Asana", std::nullopt, {"app.asana.com"}},
        {"clickUpApp", "ClickUp", std::nullopt, {"app.clickup.com", "sharing.clickup.com"}},
        {"frontApp", "Front", std::nullopt, {"app.frontapp.com"}},
        {"jitsiMeetApp", "Jitsi Meet", std::nullopt, {"meet.jit.si"}},
        {"mastodonApp", "Mastodon", std::nullopt, {}},
        {"miroApp", "Miro", std::nullopt, {"*.miro.com"}},
        {"popApp", "Pop", std::nullopt, {"pop.com"}},
        {"redditApp", "Reddit", std::nullopt, {"*.reddit.com"}},
        {"sliteApp", "Slite", std::nullopt, {"*.slite.com"}},
        {"telegramApp", "Telegram", std::nullopt, {"t.me"}},
        {"tidalApp", "TIDAL", std::nullopt, {"*.tidal.com"}},
        {"trelloApp", "Trello", std::nullopt, {"trello.com"}},
        {"twitterApp", "X (Twitter)", std::nullopt, {"*.twitter.com", "*.x.com"}},
        {"youTubeApp", "YouTube", std::nullopt, {"*.youtube.com", "youtu.be"}},
        {"zeplinApp", "Zeplin", std::nullopt, {"*.zeplin.io"}},
    };
    return table;
}

VeljaImportPlan plan(const VeljaPreferences& prefs, const AppSettings& settings, const RuleSet& rules,
                     const BrowserCatalog& catalog, const IsInstalled& isInstalled) {
    // The steps share this builder: their order is the order of `items`, and a later step sees the
    // settings an earlier one has changed.
    Builder builder(settings, rules, catalog, isInstalled);
    builder.browserOrder(prefs);
    builder.alternative(prefs);
    builder.flags(prefs);
    builder.appChoices(prefs);
    builder.rules(prefs);
    builder.leftovers(prefs);
    // Has to come after all steps, so that the note appears only when none of them logged an item.
    if (builder.items.empty()) builder.add(VeljaImportItem::Kind::note, L10n::tr("Nothing to import from Velja."));
    // The settings as they came in go along with the builder's changed ones, because `applied`
    // needs both to see what the plan changed.
    return {settings,
            std::move(builder.settings),
            std::move(builder.newRules),
            std::move(builder.items),
            std::move(builder.switchedOff),
            std::move(builder.leftOff)};
}

std::string summary(const Matcher& matcher) {
    using M = Matcher;
    // Calls `summary` again for each member, and nested groups appear without brackets: an All of
    // host a and an Any of hosts b and c reads "a + b, c".
    auto parts = [](const std::vector<Matcher>& members) {
        std::vector<std::string> out;
        for (const auto& member : members) out.push_back(summary(member));
        return out;
    };
    return std::visit(Overloads{
                          [](const OneOf<M::Host, M::URLRegex> auto& value) { return value.pattern; },
                          [](const M::SourceApp& value) { return L10n::tr("from %@", {value.desktopID}); },
                          [&](const M::All& value) { return joined(parts(value.members), " + "); },
                          [&](const M::Any& value) { return joined(parts(value.members), ", "); },
                          // The import makes none of these: shown as written.
                          [&](const OneOf<M::HostRegex, M::PathPrefix, M::Scheme, M::Query, M::SourceWindow, M::Network,
                                          M::Time, M::Not> auto&) { return matcher.json(); },
                      },
                      matcher.value);
}

// ---- the steps ---------------------------------------------------------------------------

const CatalogBrowser* Builder::browser(const std::string& bundleID) {
    if (const CatalogBrowser* exact = catalog.browser(bundleID)) return exact;
    std::string lower = UnicodeText::lowercased(bundleID);
    for (const auto& candidate : catalog.browsers)
        if (UnicodeText::lowercased(candidate.definition.id) == lower) return &candidate;
    // A file from a Mac names browsers by their macOS bundle identifiers; here the same
    // browser is known by its desktop entry, under the same name.
    const auto* known = KnownBrowsers::entry(bundleID);
    // An identifier outside the known-browser table has no name to search by, so the last two
    // tries fall away.
    if (!known) return nullptr;
    auto named = [&](const std::string& name) -> const CatalogBrowser* {
        for (const auto& candidate : catalog.browsers)
            if (candidate.definition.name == name) return &candidate;
        return nullptr;
    };
    if (const CatalogBrowser* same = named(known->name)) return same;
    const CatalogBrowser* standIn = known->standIn ? named(*known->standIn) : nullptr;
    // `insert` reports true only the first time, so the note appears once per browser although the
    // steps look the same one up repeatedly.
    if (standIn && standInsNoted.insert(known->name).second)
        add(VeljaImportItem::Kind::note, L10n::tr("%@ is not installed here: %@ opens what Velja opens in it.",
                                                  {known->name, standIn->definition.name}));
    return standIn;
}

std::optional<BrowserTarget> Builder::target(const std::string& bundleID, const std::optional<std::string>& profile) {
    const CatalogBrowser* found = browser(bundleID);
    if (!found) return std::nullopt;
    BrowserTarget target{found->definition.id};
    // Each candidate is compared by id, name and folder name, and the first that fits wins. If
    // none fits, the target still names the browser but carries no profile, so a caller that needs
    // to know has to test `profile`.
    if (profile)
        for (const auto& candidate : found->profiles)
            if (candidate.id == *profile || candidate.name == *profile ||
                candidate.path.filename().string() == *profile) {
                target.profile = candidate.id;
                break;
            }
    return target;
}

std::string Builder::label(const BrowserTarget& target) const { return TargetLabel::text(target, catalog); }

void Builder::browserOrder(const VeljaPreferences& prefs) {
    using Kind = VeljaBrowserRef::Kind;
    // A prompt as the default only turns asking on; the preferred browsers are still put in order
    // below.
    if (prefs.defaultBrowser && prefs.defaultBrowser->kind == Kind::prompt) {
        if (settings.alwaysAsk) {
            add(VeljaImportItem::Kind::unchanged,
                L10n::tr("Always ask is already on, like Velja’s prompt (QuillGate preselects its best guess)."));
        } else {
            settings.alwaysAsk = true;
            add(VeljaImportItem::Kind::change,
                L10n::tr("Always ask: on, like Velja’s prompt (QuillGate preselects its best guess)."));
        }
    }
    std::vector<VeljaBrowserRef> candidates = prefs.preferredBrowsers;
    if (prefs.defaultBrowser && prefs.defaultBrowser->isApp()) {
        // Removed first and then put in front, so the default leads without appearing twice:
        // preferred [A, B] with default B gives [B, A].
        std::erase(candidates, *prefs.defaultBrowser);
        candidates.insert(candidates.begin(), *prefs.defaultBrowser);
    }
    std::vector<BrowserTarget> collected;
    std::vector<std::string> labels;
    for (const auto& candidate : candidates) {
        if (!candidate.isApp()) continue;
        const CatalogBrowser* found = browser(candidate.bundleID);
        if (!found) {
            add(VeljaImportItem::Kind::skipped,
                L10n::tr("%@ is not a browser QuillGate can open here (not a web browser, or not installed): left "
                         "out of the browser order.",
                         {candidate.bundleID}));
            continue;
        }
        auto one = target(candidate.bundleID, candidate.profile);
        // A profile that was found narrows the entry to one target. Otherwise, also when the named
        // profile does not exist here, everything `targets()` gives for the browser is taken.
        std::vector<BrowserTarget> targets = one && one->profile ? std::vector{*one} : found->targets();
        std::vector<BrowserTarget> fresh;
        for (auto& t : targets)
            if (std::find(collected.begin(), collected.end(), t) == collected.end()) fresh.push_back(t);
        if (fresh.empty()) continue;
        labels.push_back(fresh.size() == 1 ? label(fresh.front()) : found->definition.name);
        collected.insert(collected.end(), fresh.begin(), fresh.end());
    }
    // An empty list would pass the prefix test below and produce an item that names no browser.
    if (collected.empty()) return;
    std::string text = joined(labels, ", ");
    const auto& order = settings.targetOrder;
    // The sizes are compared first because this form of `std::equal` would read past the end of a
    // shorter order.
    if (order.size() >= collected.size() && std::equal(collected.begin(), collected.end(), order.begin())) {
        add(VeljaImportItem::Kind::unchanged, L10n::tr("Browser order already starts with %@.", {text}));
        return;
    }
    // Built apart from the setting because `order` refers to it. Collected [C, F] and an order of
    // [S, F, C, V] give [C, F, S, V]: the others follow in their old sequence.
    std::vector<BrowserTarget> next = collected;
    for (const auto& t : order)
        if (std::find(collected.begin(), collected.end(), t) == collected.end()) next.push_back(t);
    settings.targetOrder = std::move(next);
    add(VeljaImportItem::Kind::change, L10n::tr("Browser order: %@ first.", {text}));
}

void Builder::alternative(const VeljaPreferences& prefs) {
    if (prefs.alternativeBrowser && prefs.alternativeBrowser->isApp()) {
        const auto& ref = *prefs.alternativeBrowser;
        // A profile that is not found does not stop the import, as `target` then names the browser
        // alone; only a missing browser leads to the skipped item.
        if (auto wanted = target(ref.bundleID, ref.profile)) {
            if (settings.alternativeBrowser == *wanted) {
                add(VeljaImportItem::Kind::unchanged, L10n::tr("Alternative browser is already %@.", {label(*wanted)}));
            } else {
                settings.alternativeBrowser = *wanted;
                add(VeljaImportItem::Kind::change, L10n::tr("Alternative browser: %@.", {label(*wanted)}));
            }
        } else {
            add(VeljaImportItem::Kind::skipped,
                L10n::tr("Alternative browser %@ is not a browser QuillGate can open here.", {ref.bundleID}));
        }
    }
    // Handled apart from the browser: the keys are taken over even when the browser was skipped or
    // is not set.
    if (prefs.alternativeModifier) {
        std::string text = modifierText(*prefs.alternativeModifier);
        if (settings.alternativeModifier == *prefs.alternativeModifier) {
            add(VeljaImportItem::Kind::unchanged, L10n::tr("Alternative browser keys are already %@.", {text}));
        } else {
            settings.alternativeModifier = *prefs.alternativeModifier;
            add(VeljaImportItem::Kind::change, L10n::tr("Alternative browser keys: %@.", {text}));
        }
    }
}

void Builder::flags(const VeljaPreferences& prefs) {
    for (const auto& row : switches()) {
        auto found = prefs.flags.find(row.key);
        // A key absent from the file says nothing about the switch, so the setting stays and no
        // item is added.
        if (found == prefs.flags.end()) continue;
        // Flips the value for inverted rows: `hideMenuBarIcon` on makes `wanted` false and so
        // turns `showTrayIcon` off. Other rows pass the value as it is.
        bool wanted = found->second != row.inverted;
        std::string state = L10n::tr(wanted ? "On" : "Off");
        std::string name = L10n::tr(row.label);
        // Only turning such a switch on is refused. If the setting is on already, the next branch
        // reports it as unchanged, and turning it off is imported as usual.
        if (wanted && !row.worksOnLinux && settings.*row.setting != wanted) {
            add(VeljaImportItem::Kind::warning, L10n::tr("%@: not available on this desktop, left off.", {name}));
            // Named again in the closing sentence of `VeljaImportPlan::result`.
            leftOff.push_back(name);
        } else if (settings.*row.setting == wanted) {
            add(VeljaImportItem::Kind::unchanged, L10n::tr("%@: already %@.", {name, state}));
        } else {
            settings.*row.setting = wanted;
            add(VeljaImportItem::Kind::change, L10n::tr("%@: %@.", {name, state}));
        }
    }
}

void Builder::appChoices(const VeljaPreferences& prefs) {
    for (const auto& choice : prefs.appChoices) {
        const std::string& key = choice.first;
        const VeljaBrowserRef& ref = choice.second;
        auto row = std::find_if(services().begin(), services().end(), [&](const auto& s) { return s.key == key; });
        // A choice whose key `services` lacks is dropped without an item.
        if (row == services().end()) continue;
        const Service& service = *row;
        const AppLink* link = appLinkOf(service);
        // Reads the builder's overrides, so it takes in what earlier choices in this loop have
        // set.
        bool enabled = link && AppLinks::isEnabled(*link, settings.appLinkOverrides);
        switch (ref.kind) {
        case VeljaBrowserRef::Kind::prompt:
        case VeljaBrowserRef::Kind::systemDefault:
            // Without an app link there is nothing to turn off, and no item is added.
            if (!link) break;
            if (enabled) {
                // Stored as an explicit false: the merge in `VeljaImportPlan::applied` walks the
                // plan's entries and would not notice one that had been erased.
                settings.appLinkOverrides[link->id] = false;
                add(VeljaImportItem::Kind::change,
                    L10n::tr("%@ links: no longer opened in the %@ app.", {service.name, link->name}));
            } else {
                add(VeljaImportItem::Kind::unchanged,
                    L10n::tr("%@ links already follow your rules and browsers.", {service.name}));
            }
            break;
        case VeljaBrowserRef::Kind::unset: break;
        case VeljaBrowserRef::Kind::app: {
            // Browsers are tried before the link's own application; a choice that names one
            // becomes a rule for the service's hosts.
            if (auto t = target(ref.bundleID, ref.profile)) {
                browserRule(service, *t);
                break;
            }
            std::string lower = UnicodeText::lowercased(ref.bundleID);
            bool isLinkApp = link && std::any_of(link->bundleIDs.begin(), link->bundleIDs.end(),
                                                 [&](const auto& id) { return UnicodeText::lowercased(id) == lower; });
            // The chosen program is neither a browser found here nor the application behind the
            // link, so no rule or override can stand for the choice.
            if (!isLinkApp) {
                add(VeljaImportItem::Kind::skipped,
                    L10n::tr("%@ links: Velja opens them with %@; QuillGate has no built-in link for it.",
                             {service.name, ref.bundleID}));
                break;
            }
            if (!hasApp(*link)) {
                // Switching the link on would change nothing until the app is here.
                add(VeljaImportItem::Kind::warning,
                    link->desktopIDs.empty()
                        ? L10n::tr("%@ links: there is no %@ app for this desktop, so they follow your rules and "
                                   "browsers.",
                                   {service.name, link->name})
                        : L10n::tr("%@ links: the %@ app is not installed here, so they follow your rules and "
                                   "browsers.",
                                   {service.name, link->name}));
                leftOff.push_back(L10n::tr("%@ links in the %@ app", {service.name, link->name}));
                break;
            }
            if (enabled) {
                add(VeljaImportItem::Kind::unchanged,
                    L10n::tr("%@ links already open in the %@ app.", {service.name, link->name}));
            } else {
                settings.appLinkOverrides[link->id] = true;
                add(VeljaImportItem::Kind::change,
                    L10n::tr("%@ links: open in the %@ app.", {service.name, link->name}));
            }
            // The override counts only while app links are on in general. That switch is not
            // touched here, so the note follows both a new override and one that was already set.
            if (!settings.appLinks)
                add(VeljaImportItem::Kind::note,
                    L10n::tr("Open in desktop apps is off (Settings › Links): turn it on for %@ links to open in the "
                             "app.",
                             {service.name}));
            break;
        }
        }
    }
}

Builder::Program Builder::program(const std::string& bundleID) const {
    // The identifier itself is tried first, which covers one that already names an installed
    // program here. With counterpart ids [a, b] and only b installed, the result is b, marked as
    // installed; with neither, it is a, marked as not installed; with an empty id list the
    // identifier stays, under the counterpart's name.
    if (isInstalled(bundleID)) return {bundleID, bundleID, true};
    if (auto counterpart = LinuxCounterparts::of(bundleID)) {
        for (const auto& id : counterpart->desktopIDs)
            if (isInstalled(id)) return {id, counterpart->name, true};
        // Named as its usual package would be, for when it is installed.
        const auto& id = counterpart->desktopIDs.empty() ? bundleID : counterpart->desktopIDs.front();
        return {id, counterpart->name, false};
    }
    // Nothing is known about this program, so its identifier doubles as its name.
    return {bundleID, bundleID, false};
}

bool Builder::hasApp(const AppLink& link) const {
    const auto& ids = link.desktopIDs;
    // An empty id list gives false, which leads `appChoices` to its message that there is no app
    // for this desktop.
    return std::any_of(ids.begin(), ids.end(), [&](const auto& id) { return isInstalled(id); });
}

void Builder::leftovers(const VeljaPreferences& prefs) {
    // Logged as notes, so they neither count as changes nor alter settings or rules.
    for (const auto& [key, value] : prefs.unsupported)
        add(VeljaImportItem::Kind::note,
            L10n::tr("Velja setting %@ (%@) has no QuillGate equivalent: not imported.", {key, value}));
}

void Builder::browserRule(const Service& service, const BrowserTarget& target) {
    if (service.hosts.empty()) {
        add(VeljaImportItem::Kind::skipped,
            L10n::tr("%@ links: no fixed web address to make a rule for.", {service.name}));
        return;
    }
    std::vector<Matcher> hosts;
    for (const auto& host : service.hosts) hosts.push_back(Matcher::host(host));
    // A single host stays a plain host condition, so `propose` can find it equal to an existing
    // rule written that way; several hosts are wrapped in an Any, of which one has to match.
    Matcher condition = hosts.size() == 1 ? hosts.front() : Matcher::any(std::move(hosts));
    // The id is new on each import, so a rule imported before is recognised in `propose` by its
    // condition and action, not by its id.
    Rule rule(UUID::random().text(), L10n::tr("%@ in %@ (from Velja)", {service.name, label(target)}), true,
              std::move(condition), RuleAction(RuleActionKind::open(target)));
    propose(rule);
}

std::string Builder::actionText(const RuleActionKind& kind) const {
    // The kinds are tried in turn; an action that is none of the three gives an empty text.
    if (auto open = std::get_if<RuleActionKind::Open>(&kind.value)) return label(open->target);
    if (std::holds_alternative<RuleActionKind::Prompt>(kind.value)) return L10n::tr("picker");
    if (auto app = std::get_if<RuleActionKind::OpenInApp>(&kind.value)) return app->desktopID;
    return {};
}

bool Builder::propose(const Rule& rule) {
    std::string description = summary(rule.match) + " → " + actionText(rule.action.kind);
    // Rules proposed earlier in the same import count as known too, so one that the file yields
    // twice is added once.
    std::vector<const Rule*> known;
    for (const auto& r : existing) known.push_back(&r);
    for (const auto& r : newRules) known.push_back(&r);
    // Identical rules get a pass of their own: in a single pass, an earlier rule with the same
    // condition but another action would be reported as a conflict although the very same rule
    // stands further down.
    for (const Rule* other : known)
        if (other->match == rule.match && other->action.kind == rule.action.kind) {
            add(VeljaImportItem::Kind::unchanged,
                L10n::tr("Rule already present: “%@” (%@).", {other->name, description}));
            return false;
        }
    // The same condition with another action: the rule that is already there wins, and the new one
    // is not added.
    for (const Rule* other : known)
        if (other->match == rule.match) {
            add(VeljaImportItem::Kind::skipped,
                L10n::tr("Rule “%@” not added: your rule “%@” already decides these links.", {rule.name, other->name}));
            return false;
        }
    // Can move the elements of `newRules` and so leave pointers in `known` dangling; the loops
    // over `known` have to be finished by now.
    newRules.push_back(rule);
    add(VeljaImportItem::Kind::change, L10n::tr("New rule “%@” (%@).", {rule.name, description}));
    return true;
}

}  // namespace VeljaImport
}  // namespace qg
