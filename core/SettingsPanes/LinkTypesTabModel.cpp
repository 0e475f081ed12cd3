/*
 * Lists link schemes with their handlers and edits the stored preferences about them. It works on
 * two cached snapshots: the preferences file, and a registry of installed applications and current
 * handlers built from those preferences. Edits go through save(), which writes the file and
 * reloads the preferences but leaves the registry alone, so adding or removing a type or an
 * application also asks for a refresh. Changing a handler takes two steps: take() decides on the
 * change, and the caller hands it to runSwitch().
 */
#include "SettingsPanes/LinkTypesTabModel.hpp"

#include "Input/LinkSchemes.hpp"
#include "Model/AppIdentity.hpp"
#include "Support/L10n.hpp"
#include "Support/Unicode.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace qg {

namespace {

const std::string ownID = AppIdentity::desktopID;

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The row rule: "mailto" always, custom types always, other built-in types with an application.
bool shown(const LinkScheme& row, const SchemePrefs& prefs,
           const std::map<std::string, std::vector<SchemeApps::App>>& apps) {
    // Answered before the application lookup, so these rows stay even when no application opens
    // the scheme.
    if (row.scheme == "mailto" || prefs.custom.count(row.scheme)) return true;
    auto it = apps.find(row.scheme);
    return it != apps.end() && !it->second.empty();
}

}  // namespace

LinkTypesTabModel::LinkTypesTabModel(SettingsHost& host, DesktopHost& desktop) : host_(host), desktop_(desktop) {}

std::filesystem::path LinkTypesTabModel::file() const { return desktop_.dataFolder() / "link-types.json"; }

SchemePrefs LinkTypesTabModel::readPrefs() const { return SchemePrefsStore(file()).load().document; }

LinkTypesTabModel::Registry LinkTypesTabModel::readRegistry(const SchemePrefs& prefs, std::vector<DesktopEntry> entries,
                                                            const DefaultAppLookup& defaults) {
    Registry registry;
    registry.entries = std::move(entries);
    for (const auto& row : prefs.allSchemes()) {
        std::vector<std::string> extra;
        if (auto it = prefs.extraApps.find(row.scheme); it != prefs.extraApps.end()) extra = it->second;
        // Stored before shown() is asked, because shown() looks the scheme up in this map. A
        // built-in type without applications gets an empty list here and is then skipped without a
        // handler query.
        registry.apps[row.scheme] = SchemeApps::available(registry.entries, row.scheme, false, extra);
        if (!shown(row, prefs, registry.apps)) continue;
        if (auto handler = SchemeApps::current(row.scheme, defaults)) registry.handlers[row.scheme] = *handler;
    }
    return registry;
}

// Replaces both snapshots together. The registry should have been read with these same
// preferences, since its application lists include their extra applications and its handlers cover
// only the schemes that had a row.
void LinkTypesTabModel::apply(SchemePrefs prefs, Registry registry) {
    prefs_ = std::move(prefs);
    registry_ = std::move(registry);
}

void LinkTypesTabModel::refresh() {
    auto prefs = readPrefs();
    auto registry = readRegistry(prefs, desktop_.applications(), desktop_.defaultApps());
    apply(std::move(prefs), std::move(registry));
}

std::vector<LinkScheme> LinkTypesTabModel::rows() const {
    std::vector<LinkScheme> out;
    for (const auto& row : prefs_.allSchemes())
        if (shown(row, prefs_, registry_.apps)) out.push_back(row);
    return out;
}

std::string LinkTypesTabModel::handlerName(const std::string& scheme) const {
    auto handler = registry_.handlers.find(scheme);
    if (handler == registry_.handlers.end()) return L10n::tr("no app");
    if (handler->second == ownID) return "QuillGate";
    for (const auto& app : apps(scheme))
        if (app.desktopID == handler->second) return app.name;
    // The handler is not among the scheme's listed applications, so its desktop id stands in for
    // the name.
    return handler->second;
}

std::string LinkTypesTabModel::subtitle(const std::string& scheme) const {
    return scheme + ": \u00B7 " + L10n::tr("now: %@", {handlerName(scheme)});
}

bool LinkTypesTabModel::isHandled(const std::string& scheme) const {
    auto handler = registry_.handlers.find(scheme);
    return handler != registry_.handlers.end() && handler->second == ownID;
}

void LinkTypesTabModel::toggleExpanded(const std::string& scheme) {
    if (expanded_ == scheme)
        expanded_.reset();
    else
        expanded_ = scheme;
}

// Changes no handler itself. If mail.desktop handles mailto, turning on stores it under previous
// and returns {mailto, ownID}; turning off later finds it there and returns {mailto,
// mail.desktop}.
std::optional<LinkTypesTabModel::Switch> LinkTypesTabModel::take(bool on, const std::string& scheme) {
    std::optional<std::string> current;
    if (auto it = registry_.handlers.find(scheme); it != registry_.handlers.end()) current = it->second;
    if (on) {
        // Our own id is never stored as the previous handler, or giving the scheme back would hand
        // it to QuillGate again. Without a current handler, an earlier stored one is kept.
        if (current && *current != ownID) save([&](SchemePrefs& prefs) { prefs.previous[scheme] = *current; });
        return Switch{scheme, ownID};
    }
    if (auto previous = prefs_.previous.find(scheme); previous != prefs_.previous.end())
        return Switch{scheme, previous->second};
    // With no previous handler stored, the first installed application that declares the scheme is
    // used.
    auto declaring = SchemeApps::declaring(registry_.entries, scheme, false);
    if (declaring.empty()) return std::nullopt;
    return Switch{scheme, declaring.front().desktopID};
}

void LinkTypesTabModel::runSwitch(const Switch& change, const std::vector<DesktopEntry>& entries,
                                  const SchemeApps::HelperRun& run) {
    // Only an installed application can become the handler; a stale one changes nothing.
    const bool installed = std::any_of(entries.begin(), entries.end(),
                                       [&](const DesktopEntry& entry) { return entry.id == change.target; });
    // A missing target never reaches the helper: our own id throws, any other returns quietly, so
    // a normal return does not by itself mean that the handler changed.
    if (!installed) {
        // Our own entry missing is worth saying: the switch would fall back without a word.
        if (change.target == ownID)
            throw std::runtime_error(L10n::tr("QuillGate's desktop entry (quillgate.desktop) is not installed."));
        return;
    }
    HandlerSwitch::set(change.scheme, change.target, run);
}

std::string LinkTypesTabModel::cleanScheme() const {
    const std::string lowered = Unicode::lower(Unicode::trimBlanks(newScheme));
    size_t start = 0;
    while (start <= lowered.size()) {
        const size_t colon = std::min(lowered.find(':', start), lowered.size());
        if (colon > start) return lowered.substr(start, colon - start);
        start = colon + 1;
    }
    return {};
}

std::optional<std::string> LinkTypesTabModel::addProblem() const {
    const std::string scheme = cleanScheme();
    // Nothing typed is not reported as a problem, which is why canAdd() tests for an empty scheme
    // separately.
    if (scheme.empty()) return std::nullopt;
    for (const auto& row : prefs_.allSchemes())
        if (row.scheme == scheme) return L10n::tr("This link type is already in the list.");
    if (LinkSchemes::reserved().count(scheme))
        return L10n::tr("Web pages and files stay with your browsers: this one cannot be added.");
    if (!LinkSchemes::isValidCustom(scheme))
        return L10n::tr(
            "Letters, digits, \u201C+\u201D, \u201C-\u201D or \u201C.\u201D only, starting with a letter (2 "
            "to 32 characters).");
    return std::nullopt;
}

StatusLine LinkTypesTabModel::addStatus() const {
    const std::string scheme = cleanScheme();
    if (scheme.empty())
        return {L10n::tr("The link type is the word before \u201C:\u201D in the links, typed without the \u201C:\u201D "
                         "or \u201C//\u201D. For obsidian://open?vault=Notes, type obsidian."),
                "", StatusLine::Tone::secondary};
    if (auto problem = addProblem()) return {*problem, "exclamationmark.triangle.fill", StatusLine::Tone::warning};
    return {L10n::tr("Links that start with %@ will come to QuillGate once you turn it on below.", {scheme + ":"}),
            "checkmark.circle.fill", StatusLine::Tone::good};
}

void LinkTypesTabModel::addType() {
    // Call this only while canAdd() holds; the scheme is not checked again here. It is copied out
    // first because the fields are cleared before its last use.
    const std::string scheme = cleanScheme();
    const std::string name = Unicode::trimBlanks(newName);
    save([&](SchemePrefs& prefs) { prefs.custom[scheme] = name.empty() ? scheme : name; });
    newScheme.clear();
    newName.clear();
    expanded_ = scheme;
    requestRefresh();
}

const std::vector<SchemeApps::App>& LinkTypesTabModel::apps(const std::string& scheme) const {
    // The function returns a reference, so the empty list must outlive the call; it is allocated
    // once and never destroyed. A reference to a found list points into registry_ and must not be
    // kept across apply().
    static const std::vector<SchemeApps::App>& none = *new std::vector<SchemeApps::App>();
    auto it = registry_.apps.find(scheme);
    return it == registry_.apps.end() ? none : it->second;
}

bool LinkTypesTabModel::isOffered(const std::string& scheme, const std::string& id) const {
    return contains(prefs_.offeredApps(scheme, SchemeApps::ids(apps(scheme))), id);
}

void LinkTypesTabModel::setOffered(const std::string& scheme, const std::string& id, bool on) {
    const auto ids = SchemeApps::ids(apps(scheme));
    auto offered = prefs_.offeredApps(scheme, ids);
    std::set<std::string> chosen(offered.begin(), offered.end());
    if (on)
        chosen.insert(id);
    else
        chosen.erase(id);
    std::vector<std::string> list;
    // The set has lost the order of the applications, so the list is rebuilt in the order of ids.
    // With ids c, a, b and offered c, b, turning a on gives c, a, b. An id that is not among the
    // scheme's applications is dropped.
    for (const auto& app : ids)
        if (chosen.count(app)) list.push_back(app);
    save([&](SchemePrefs& prefs) { prefs.offered[scheme] = list; });
}

std::optional<std::string> LinkTypesTabModel::always(const std::string& scheme) const {
    auto it = prefs_.always.find(scheme);
    if (it == prefs_.always.end()) return std::nullopt;
    return it->second;
}

void LinkTypesTabModel::setAlways(const std::string& scheme, const std::optional<std::string>& id) {
    save([&](SchemePrefs& prefs) {
        if (id)
            prefs.always[scheme] = *id;
        else
            prefs.always.erase(scheme);
    });
}

std::vector<SchemeApps::App> LinkTypesTabModel::addableApps(const std::string& scheme) const {
    const auto listed = SchemeApps::ids(apps(scheme));
    std::vector<SchemeApps::App> out;
    for (const auto& entry : registry_.entries) {
        if (entry.hidden || entry.id == ownID || contains(listed, entry.id)) continue;
        if (std::any_of(out.begin(), out.end(), [&](const SchemeApps::App& app) { return app.desktopID == entry.id; }))
            continue;
        out.push_back({entry.id, entry.name});
    }
    // Names compare byte by byte, so “Zed” comes before “apple”; entries with equal names keep
    // their registry order.
    std::stable_sort(out.begin(), out.end(),
                     [](const SchemeApps::App& a, const SchemeApps::App& b) { return a.name < b.name; });
    return out;
}

void LinkTypesTabModel::addApp(const std::string& scheme, const std::string& id) {
    save([&](SchemePrefs& prefs) {
        auto& extra = prefs.extraApps[scheme];
        if (!contains(extra, id)) extra.push_back(id);
        // Only a stored offered list is extended. Where none exists, none is created, because a
        // list holding just this application would count as the user's whole choice.
        if (auto offered = prefs.offered.find(scheme); offered != prefs.offered.end() && !contains(offered->second, id))
            offered->second.push_back(id);
    });
    requestRefresh();
}

void LinkTypesTabModel::removeType(const std::string& scheme) {
    save([&](SchemePrefs& prefs) {
        prefs.custom.erase(scheme);
        prefs.offered.erase(scheme);
        prefs.always.erase(scheme);
        prefs.extraApps.erase(scheme);
    });
    expanded_.reset();
    requestRefresh();
}

void LinkTypesTabModel::requestRefresh() {
    // A refresher replaces refresh() entirely, so the new state appears only once it has passed
    // its results to apply().
    if (refresher_)
        refresher_();
    else
        refresh();
}

void LinkTypesTabModel::save(const std::function<void(SchemePrefs&)>& change) {
    try {
        if (auto aside = SchemePrefsStore(file()).update(change))
            desktop_.reportSetAside(aside->file, aside->copy, aside->problem);
    } catch (const std::exception& error) {
        host_.showFailure(L10n::tr("Could not save settings"), error.what());
    }
    // Runs after a failure too, so the model shows what the file holds rather than a change that
    // was not written.
    prefs_ = readPrefs();
}

}  // namespace qg
