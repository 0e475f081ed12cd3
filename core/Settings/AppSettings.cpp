/*
 * Turns the settings value into its JSON document and back, loads and saves it, and derives the
 * picker's target order and the index parameters from it. Loading reads a size-limited text and
 * passes it to decoding, which starts from the default values, overwrites what the document holds,
 * then brings numbers and durations into range. Keys fall into two groups: a bad value under a
 * strict one fails the whole document, a bad value under a tolerant one yields a default. Decoding
 * and encoding must agree on every key name, and hashing relies on the encoded text too.
 */
#include "Settings/AppSettings.hpp"

#include "Settings/SettingsStore.hpp"

#include "Domain/PublicSuffixList.hpp"
#include "Settings/Edition.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/DecodingError.hpp"
#include "Support/Hash.hpp"
#include "Support/Json.hpp"

#include <algorithm>
#include <unordered_set>

namespace qg {

namespace {

using nlohmann::json;

// Below one day the log would drop what it is still handling; far above, the
// retention cut-off would leave the range of a time point.
constexpr int64_t maxLogRetentionDays = 36500;

// A key that fails the whole file when its value is unreadable; the error names the key.
template <class T>
std::optional<T> strictValue(const json& document, std::string_view key) {
    return Json::located(key, [&] { return Json::optional<T>(document, key); });
}

// With no value the field is left alone, so the default comes from the member initialisers in
// AppSettings and is not repeated here.
template <class T>
void strict(const json& document, std::string_view key, T& field) {
    if (auto value = strictValue<T>(document, key)) field = std::move(*value);
}

// A missing key and an explicit null both keep the default; any other value has to pass
// Json::integer.
void strictInteger(const json& document, std::string_view key, int64_t& field) {
    auto it = document.find(key);
    if (it != document.end() && !it->is_null()) field = Json::located(key, [&] { return Json::integer(*it); });
}

// Comes back empty both when no text can be read and when fromText does not know the word, so the
// caller's default covers either case.
template <class T>
std::optional<T> enumeration(const json& document, std::string_view key,
                             std::optional<T> (*fromText)(std::string_view)) {
    auto text = Json::lenient<std::string>(document, key);
    return text ? fromText(*text) : std::nullopt;
}

// All or nothing: one unreadable element discards the whole list. An empty array is a readable
// value and returns an empty list, unlike a missing key, for which the caller takes the defaults.
std::optional<std::vector<RememberDuration>> durations(const json& document) {
    auto it = document.find("rememberDurations");
    if (it == document.end() || !it->is_array()) return std::nullopt;
    std::vector<RememberDuration> out;
    try {
        for (const auto& element : *it) out.push_back(element.get<RememberDuration>());
    } catch (const json::exception&) {
        return std::nullopt;
    }
    return out;
}

AppSettings fromJSON(const json& document, Timestamp now, const Calendar& calendar) {
    // Needed because find on a JSON value that is no object reports no key, so an array could pass
    // for a document with everything left out. Throwing a json exception lets decode translate it
    // like the others.
    if (!document.is_object()) throw json::type_error::create(302, "the settings must be an object", &document);
    AppSettings s;
    strict(document, "alwaysAsk", s.alwaysAsk);
    strict(document, "dryRun", s.dryRun);
    strictInteger(document, "logRetentionDays", s.logRetentionDays);
    strict(document, "keepHistory", s.keepHistory);
    strict(document, "hiddenTargets", s.hiddenTargets);
    strict(document, "targetOrder", s.targetOrder);
    strict(document, "useSessions", s.useSessions);
    strict(document, "useHistory", s.useHistory);
    strict(document, "useContext", s.useContext);
    strict(document, "useSafariHistory", s.useSafariHistory);
    strict(document, "pickerAtCursor", s.pickerAtCursor);
    strict(document, "orderByUsage", s.orderByUsage);
    strict(document, "checkLinkSafety", s.checkLinkSafety);
    strict(document, "updatePopularity", s.updatePopularity);
    strict(document, "stripTracking", s.stripTracking);
    strict(document, "searchURL", s.searchURL);
    strict(document, "launcherHotkey", s.launcherHotkey);
    strict(document, "useSourceWindow", s.useSourceWindow);
    strict(document, "showSiteInfoAutomatically", s.showSiteInfoAutomatically);
    strict(document, "bounceHotkey", s.bounceHotkey);
    strict(document, "showOpenWindows", s.showOpenWindows);
    strictInteger(document, "pickerVisibleCount", s.pickerVisibleCount);
    strictInteger(document, "pickerColumns", s.pickerColumns);
    strict(document, "unwrapRedirects", s.unwrapRedirects);
    strict(document, "expandShortLinks", s.expandShortLinks);
    strict(document, "forceHTTPS", s.forceHTTPS);
    strict(document, "forceHTTPSExceptions", s.forceHTTPSExceptions);
    strict(document, "appLinks", s.appLinks);
    strict(document, "appLinkOverrides", s.appLinkOverrides);
    strict(document, "noPickerWhenLocked", s.noPickerWhenLocked);
    s.focusDefault = strictValue<FocusDefault>(document, "focusDefault");
    s.alternativeBrowser = strictValue<BrowserTarget>(document, "alternativeBrowser");
    strict(document, "openInBackground", s.openInBackground);
    strict(document, "cleanCopiedLinks", s.cleanCopiedLinks);
    // The key differs from the field name here, as it does for the icon style; encoded writes the
    // same keys, so both sides must change together.
    strict(document, "showMenuBarIcon", s.showTrayIcon);
    // Read strictly even when "openIn" is present and wins, so an unreadable value here still
    // fails the document.
    auto legacyNewWindow = strictValue<bool>(document, "openInNewWindow");

    // Tolerant keys: anything unreadable takes the default.
    s.rememberDurations = durations(document).value_or(RememberDuration::defaults());
    s.alternativeModifier =
        enumeration<AlternativeModifier>(document, "alternativeModifier", AlternativeModifiers::fromText)
            .value_or(AlternativeModifier::commandOption);
    s.alternativeAction = enumeration<AlternativeAction>(document, "alternativeAction", AlternativeActions::fromText)
                              .value_or(AlternativeAction::openAlternative);
    s.trayIconStyle = enumeration<TrayIconStyle>(document, "menuBarIconStyle", TrayIconStyles::fromText)
                          .value_or(TrayIconStyle::stack);
    // A recognised "openIn" decides alone. Otherwise the older boolean does: a document with only
    // "openInNewWindow": true gives newWindow, and one with neither key gives newTab.
    if (auto openIn = enumeration<OpenIn>(document, "openIn", OpenIns::fromText))
        s.openIn = *openIn;
    else
        s.openIn = legacyNewWindow.value_or(false) ? OpenIn::newWindow : OpenIn::newTab;

    // Out-of-range numbers are moved to the nearest limit, not refused: 0 retention days become 1,
    // 50 visible entries become 20, -1 columns become 0. Only decoding does this; values set
    // directly on the struct are encoded as they stand.
    s.logRetentionDays = std::clamp<int64_t>(s.logRetentionDays, 1, maxLogRetentionDays);
    s.pickerVisibleCount = std::clamp<int64_t>(s.pickerVisibleCount, 4, 20);
    s.pickerColumns = std::clamp<int64_t>(s.pickerColumns, 0, 4);
    s.rememberDurations = RememberDuration::normalized(std::move(s.rememberDurations), now, calendar);
    return s;
}

}  // namespace

AppSettings AppSettings::decode(std::string_view text, Timestamp now, const Calendar& calendar) {
    // Refused before it is built when nested deeper than any settings are.
    Json::refuseDeeperThan(text);
    try {
        return fromJSON(json::parse(text), now, calendar);
    } catch (const json::exception& error) {
        // Syntax errors and wrong value types both derive from json::exception and are converted
        // here; exceptions of other types pass through unchanged.
        throw Json::decodingError(error, text);
    }
}

// The json object keeps its keys sorted, so the order of these assignments has no effect on the
// text.
std::string AppSettings::encoded() const {
    json j = json::object();
    j["alwaysAsk"] = alwaysAsk;
    j["dryRun"] = dryRun;
    j["logRetentionDays"] = logRetentionDays;
    j["keepHistory"] = keepHistory;
    j["hiddenTargets"] = hiddenTargets;
    j["targetOrder"] = targetOrder;
    j["useSessions"] = useSessions;
    j["useHistory"] = useHistory;
    j["useContext"] = useContext;
    j["useSafariHistory"] = useSafariHistory;
    j["pickerAtCursor"] = pickerAtCursor;
    j["orderByUsage"] = orderByUsage;
    j["checkLinkSafety"] = checkLinkSafety;
    j["updatePopularity"] = updatePopularity;
    j["stripTracking"] = stripTracking;
    j["searchURL"] = searchURL;
    j["launcherHotkey"] = launcherHotkey;
    j["useSourceWindow"] = useSourceWindow;
    j["showSiteInfoAutomatically"] = showSiteInfoAutomatically;
    j["bounceHotkey"] = bounceHotkey;
    j["showOpenWindows"] = showOpenWindows;
    j["pickerVisibleCount"] = pickerVisibleCount;
    j["pickerColumns"] = pickerColumns;
    j["unwrapRedirects"] = unwrapRedirects;
    j["expandShortLinks"] = expandShortLinks;
    j["forceHTTPS"] = forceHTTPS;
    j["forceHTTPSExceptions"] = forceHTTPSExceptions;
    j["appLinks"] = appLinks;
    j["appLinkOverrides"] = appLinkOverrides;
    j["noPickerWhenLocked"] = noPickerWhenLocked;
    // Left out when empty, which fromJSON reads back as empty; the alternative browser works the
    // same way.
    if (focusDefault) j["focusDefault"] = *focusDefault;
    j["rememberDurations"] = rememberDurations;
    j["alternativeModifier"] = AlternativeModifiers::text(alternativeModifier);
    if (alternativeBrowser) j["alternativeBrowser"] = *alternativeBrowser;
    j["alternativeAction"] = AlternativeActions::text(alternativeAction);
    j["openIn"] = OpenIns::text(openIn);
    // Derived from openIn, not stored separately: true for newWindow, false for any other choice.
    j["openInNewWindow"] = openInNewWindow();
    j["openInBackground"] = openInBackground;
    j["cleanCopiedLinks"] = cleanCopiedLinks;
    j["showMenuBarIcon"] = showTrayIcon;
    j["menuBarIconStyle"] = TrayIconStyles::text(trayIconStyle);
    return Json::pretty(j);
}

AppSettings AppSettings::load(const std::filesystem::path& file) {
    auto text = AtomicFile::read(file, maxFileBytes);
    // Only an absent text gives the defaults. An existing but empty file goes on to decode, where
    // empty text is not valid JSON.
    if (!text) return AppSettings{};
    return decode(*text, std::chrono::system_clock::now(), Calendar::current());
}

// The callback ignores the settings it is handed and returns this value, so it merges nothing from
// them.
std::optional<std::filesystem::path> AppSettings::save(const std::filesystem::path& file) const {
    // A store that has seen nothing of the file yet reads it before it writes.
    auto saved = SettingsStore(file, *this).save([this](const AppSettings&) { return *this; });
    if (!saved.setAside) return std::nullopt;
    return saved.setAside->copy;
}

// With targets A, B, C, D, an order of C, X, A, C and B hidden, the result is C, A, D: X is not
// current, the second C is a repeat, and D, missing from the order, follows at the end.
std::vector<BrowserTarget> AppSettings::orderedTargets(const std::vector<BrowserTarget>& allTargets) const {
    std::unordered_set<BrowserTarget> current(allTargets.begin(), allTargets.end());
    std::unordered_set<BrowserTarget> hidden(hiddenTargets.begin(), hiddenTargets.end());
    std::unordered_set<BrowserTarget> kept;
    std::vector<BrowserTarget> out;
    auto consider = [&](const BrowserTarget& target) {
        // The insert reports false for a target already taken, which is what drops repeats within
        // and between the two passes.
        if (current.count(target) && !hidden.count(target) && kept.insert(target).second) out.push_back(target);
    };
    for (const auto& target : targetOrder) consider(target);
    for (const auto& target : allTargets) consider(target);
    return out;
}

// No field of the settings is used, so every AppSettings value yields the same parameters.
IndexBuilder AppSettings::indexBuilder() const {
    IndexBuilder builder;
    // A pointer to the shared list, not a copy: that list has to outlive the builder's use of it.
    builder.psl = &PublicSuffixList::shared();
    builder.classifier = SessionClassifier(SessionClassifier::defaultKeywords(), 2592000);
    builder.historyWindow = 7776000;
    return builder;
}

}  // namespace qg

// Equal settings encode to equal text and therefore hash alike. Each call builds the whole
// document, so its cost grows with the lists held.
size_t std::hash<qg::AppSettings>::operator()(const qg::AppSettings& s) const noexcept {
    // The document's text covers every field, in a fixed order.
    return std::hash<std::string>{}(s.encoded());
}
