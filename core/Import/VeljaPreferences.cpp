/*
 * Turns the bytes of a Velja settings file into a VeljaPreferences value. load fetches the bytes,
 * parse decodes them into a dictionary, and read picks out the known keys; a file that cannot be
 * fetched or decoded ends in a thrown VeljaImportError, while an odd value inside the dictionary
 * is left out or defaulted. Nested values may arrive as JSON text or as binary data, so the
 * parsers for browser references, matchers and rules pass their input through unwrap before
 * testing its shape. Those parsers accept several spellings of a key and return an empty optional
 * for input they cannot use.
 */
#include "Import/VeljaPreferences.hpp"

#include "Import/ImportText.hpp"
#include "Import/PropertyList.hpp"
#include "Import/VeljaImport.hpp"
#include "Model/URL.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/EnumText.hpp"
#include "Support/L10n.hpp"
#include "Support/UnicodeText.hpp"

#include <unicode/uchar.h>

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <system_error>

namespace qg {

using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Serves both ways: the names are the dictionary keys VeljaMatcher::parse looks for, and also the
// values it accepts under "kind". A kind without an entry here could not be read.
constexpr auto matcherKindNames =
    enumText<VeljaMatcher::Kind>({{VeljaMatcher::Kind::hostSuffix, "hostSuffix"},
                                  {VeljaMatcher::Kind::host, "host"},
                                  {VeljaMatcher::Kind::urlPrefix, "urlPrefix"},
                                  {VeljaMatcher::Kind::urlContains, "urlContains"},
                                  {VeljaMatcher::Kind::regularExpression, "regularExpression"}});

// The pointer leads into `object` and is good only while that object lives, so do not pass a
// temporary. A key holding JSON null still gives a pointer; nullptr means the key is absent or
// `object` is no dictionary.
const json* member(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The text of the first key that holds one.
std::optional<std::string> firstText(const json& object, std::initializer_list<std::string_view> keys) {
    // The order of `keys` decides, not the order in the dictionary. A key whose value is not a
    // string is passed over, so a later spelling can still supply the text.
    for (auto key : keys)
        if (const json* value = member(object, key); value && value->is_string()) return value->get<std::string>();
    return std::nullopt;
}

// Accepts only real booleans: a number 1 or a text "true" gives nothing, the same as a missing
// key.
std::optional<bool> boolean(const json& object, std::string_view key) {
    if (const json* value = member(object, key); value && value->is_boolean()) return value->get<bool>();
    return std::nullopt;
}

// Gives a copy, so the result may outlive `object`. A missing key becomes JSON null, which unwrap
// returns unchanged and which then fails the callers' is_array, is_object and is_string tests
// without a check of its own.
json valueOf(const json& object, std::string_view key) {
    const json* value = member(object, key);
    return value ? *value : json();
}

std::optional<VeljaBrowserRef> fromDictionary(const json& dict) {
    auto bundle = firstText(dict, {"bundleIdentifier", "bundleID", "bundleId", "browser", "app", "id"});
    if (!bundle) return std::nullopt;
    auto profile = firstText(dict, {"profileID", "profileId", "profile", "profileDirectory", "profileName"});
    // The explicit string_view picks the text overload of parse; a std::string converts equally
    // well to json, and the call would be ambiguous.
    auto ref = VeljaBrowserRef::parse(std::string_view(*bundle));
    // A separate profile key wins over a profile written inside the identifier text. The prompt,
    // system default and unset markers take no profile, hence the isApp test.
    if (ref && ref->isApp() && profile) ref->profile = *profile;
    return ref;
}

// A short text of a setting's value for the preview.
std::string valueText(const json& value) {
    // Binary data is tested before the final dump, which would otherwise spell out its bytes. An
    // array of three gives "3 item(s)", the number 2 gives "2". The `replace` handler substitutes
    // invalid UTF-8 where dump would throw by default.
    if (value.is_boolean()) return value.get<bool>() ? "on" : "off";
    if (value.is_string()) return value.get<std::string>();
    if (value.is_array()) return std::to_string(value.size()) + " item(s)";
    if (value.is_binary()) return "data";
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

// ---- browser references -----------------------------------------------------------

bool VeljaBrowserRef::isBundleID(std::string_view text) {
    // The dot is what tells an identifier from a plain word: "org.app" passes and "browser" does
    // not. Letters and numbers of any script are allowed, but a space, slash or brace is not.
    if (text.empty() || text.find('.') == std::string_view::npos) return false;
    for (char32_t c : UnicodeText::scalars(text)) {
        if (c == U'-' || c == U'.' || c == U'_') continue;
        if ((U_GET_GC_MASK(UChar32(c)) & (U_GC_L_MASK | U_GC_N_MASK)) == 0) return false;
    }
    return true;
}

// Tries the shapes from most to least specific: a marker that is the whole text, a JSON
// dictionary, an identifier with a profile, and last a bare identifier.
std::optional<VeljaBrowserRef> VeljaBrowserRef::parse(std::string_view raw) {
    std::string text = ImportText::trimmed(raw, true);
    if (text.empty()) return std::nullopt;
    if (text == promptMarker) return prompt();
    if (text == systemDefaultMarker) return systemDefault();
    if (text == unsetMarker) return unset();
    // When decoding fails the text falls through, but it still ends as nothing, because the
    // leading brace makes isBundleID refuse it.
    if (text.starts_with("{")) {
        try {
            json decoded = PropertyList::decodeJSON(text);
            if (decoded.is_object()) return fromDictionary(decoded);
        } catch (const PropertyList::Error&) {}
    }
    // The first separator in this list that occurs anywhere is used, even if another stands
    // further left. "org.app?profile=Profile%201" gives the bundle "org.app" and the profile
    // "Profile 1"; "org.app#x::y" is cut at "::" and refused, since "org.app#x" is no identifier.
    for (std::string_view separator : {"?profile=", "::", "|", "#"}) {
        size_t at = text.find(separator);
        if (at == std::string::npos) continue;
        std::string bundle = text.substr(0, at);
        std::string profileText = text.substr(at + separator.size());
        // A profile that is not valid percent-encoding is kept as written, so a name with a stray
        // "%" survives.
        std::string profile = Percent::decodeStrict(profileText).value_or(profileText);
        if (!isBundleID(bundle)) return std::nullopt;
        return app(bundle, profile.empty() ? std::nullopt : std::optional<std::string>(profile));
    }
    if (isBundleID(text)) return app(text);
    return std::nullopt;
}

std::optional<VeljaBrowserRef> VeljaBrowserRef::parse(const json& raw) {
    json value = VeljaPreferences::unwrap(raw);
    if (value.is_string()) return parse(std::string_view(value.get_ref<const std::string&>()));
    if (value.is_object()) return fromDictionary(value);
    return std::nullopt;
}

// ---- matchers and rules -------------------------------------------------------------

std::string_view VeljaMatcherKinds::text(VeljaMatcher::Kind kind) { return matcherKindNames.text(kind); }
std::optional<VeljaMatcher::Kind> VeljaMatcherKinds::fromText(std::string_view text) {
    return matcherKindNames.fromText(text);
}

// Reads two layouts. The kind may itself be the key, as in {"host": "example.com"} or {"host":
// {"_0": "example.com"}}, or it may be a value, as in {"kind": "host", "pattern": "example.com"}.
// A kind key without a usable pattern does not end the search: the other kinds and then the second
// layout are still tried.
std::optional<VeljaMatcher> VeljaMatcher::parse(const json& raw) {
    json value = VeljaPreferences::unwrap(raw);
    if (!value.is_object()) return std::nullopt;
    for (Kind kind : matcherKindNames.all()) {
        const json* entry = member(value, matcherKindNames.text(kind));
        if (!entry) continue;
        if (entry->is_string()) return VeljaMatcher{kind, entry->get<std::string>()};
        if (entry->is_object())
            if (auto pattern = firstText(*entry, {"_0", "pattern", "value", "text"}))
                return VeljaMatcher{kind, *pattern};
    }
    auto kindText = firstText(value, {"kind", "type", "matchType"});
    if (!kindText) return std::nullopt;
    auto kind = matcherKindNames.fromText(*kindText);
    if (!kind) return std::nullopt;
    auto pattern = firstText(value, {"pattern", "value", "text", "string"});
    if (!pattern) return std::nullopt;
    return VeljaMatcher{*kind, *pattern};
}

// Only a value that is no dictionary gives nothing, and read counts those as unreadable. Inside a
// dictionary, missing or odd fields leave defaults, and list elements that cannot be read are
// dropped while the rule stays.
std::optional<VeljaRule> VeljaRule::parse(const json& raw) {
    json value = VeljaPreferences::unwrap(raw);
    if (!value.is_object()) return std::nullopt;
    VeljaRule rule;
    rule.title = firstText(value, {"title", "name"}).value_or("");
    for (auto key : {"isEnabled", "enabled", "isActive"})
        if (auto enabled = boolean(value, key)) {
            rule.isEnabled = *enabled;
            break;
        }
    // "app" is consulted only when "browser" is absent. A "browser" that does not parse leaves the
    // rule without one.
    if (const json* browser = member(value, "browser"))
        rule.browser = VeljaBrowserRef::parse(*browser);
    else if (const json* app = member(value, "app"))
        rule.browser = VeljaBrowserRef::parse(*app);
    if (json matchers = VeljaPreferences::unwrap(valueOf(value, "matchers")); matchers.is_array())
        for (const json& element : matchers)
            if (auto matcher = VeljaMatcher::parse(element)) rule.matchers.push_back(std::move(*matcher));
    if (json sources = VeljaPreferences::unwrap(valueOf(value, "sourceApps")); sources.is_array())
        for (const json& element : sources) {
            // A plain text is taken as it stands, without the isBundleID test. Other elements go
            // through the reference parser, and only real applications count, since a marker names
            // no source.
            if (element.is_string()) {
                rule.sourceApps.push_back(element.get<std::string>());
            } else if (auto ref = VeljaBrowserRef::parse(element); ref && ref->isApp()) {
                rule.sourceApps.push_back(ref->bundleID);
            }
        }
    rule.onlyFromAirdrop = boolean(value, "onlyFromAirdrop").value_or(false);
    rule.runAfterBuiltinRules = boolean(value, "runAfterBuiltinRules").value_or(false);
    // These two stay optional, so a rule that says nothing can be told from one that says false.
    // The two flags above treat a missing key as false.
    rule.openInBackground = boolean(value, "openInBackground");
    rule.forceNewWindow = boolean(value, "forceNewWindow");
    // Only the presence of an active script is recorded. A blank script counts as none, and a
    // script without an enabled flag counts as enabled.
    if (auto script = firstText(value, {"transformScript"}))
        rule.hasTransformScript =
            !ImportText::trimmed(*script, true).empty() && boolean(value, "isTransformScriptEnabled").value_or(true);
    return rule;
}

// ---- errors -------------------------------------------------------------------------

VeljaImportError VeljaImportError::notFound(const std::string& path) {
    return {Kind::notFound, path, L10n::tr("No Velja settings found at %@.", {path})};
}

// `unreadable` is in VeljaPreferences_linux.cpp and VeljaPreferences_mac.cpp: its advice names
// what the system may refuse.

VeljaImportError VeljaImportError::invalid(const std::string& reason) {
    return {
        Kind::invalid, {}, L10n::tr("Velja’s settings file is not in a format QuillGate understands (%@).", {reason})};
}

// ---- the file -----------------------------------------------------------------------

const std::vector<std::string>& VeljaPreferences::boolKeys() {
    // The vector is allocated once and never destroyed, so the returned reference remains valid
    // even while other static objects are torn down at exit.
    static const auto& keys = *new const std::vector<std::string>{"removeTrackingParameters",
                                                                  "removeTrackingParametersOnClipboard",
                                                                  "forceHTTPS",
                                                                  "expandShortURLs",
                                                                  "hideMenuBarIcon",
                                                                  "openInBackground",
                                                                  "prompt_skipIfScreenIsLocked"};
    return keys;
}

// Keys read only so the import can mention them: read stores each one found with a short text of
// its value.
const std::vector<std::string>& VeljaPreferences::unsupportedKeys() {
    static const auto& keys = *new const std::vector<std::string>{"menuBarIcon",
                                                                  "customURLShorteners",
                                                                  "transformMusicLinks",
                                                                  "isHistoryEnabled",
                                                                  "removeMailtoOnClipboard",
                                                                  "promptShowOnlyRunningApps",
                                                                  "promptShowBrowserNames",
                                                                  "showPromptWhenOpeningFromBrowserExtension",
                                                                  "openURLFromClipboardWithAlternativeBrowser"};
    return keys;
}

fs::path VeljaPreferences::homeFolder() {
    // An empty HOME counts as unset; the user database is asked next, and "/" is the last resort,
    // so the result is never an empty path.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir) return entry->pw_dir;
    return "/";
}

// On Linux the file is one the user copied into the home folder the session uses.
fs::path VeljaPreferences::defaultFile() { return homeFolder() / relativeFile; }

VeljaPreferences VeljaPreferences::load(const fs::path& file) {
    std::error_code error;
    // symlink_status looks at the link itself, so a dangling link passes this test and is caught
    // after the read, when no bytes come back.
    bool exists = fs::exists(fs::symlink_status(file, error));
    if (!exists) throw VeljaImportError::notFound(file.string());
    std::optional<std::string> bytes;
    try {
        bytes = AtomicFile::read(file, maxFileBytes);
    } catch (const FileError& failure) {
        throw VeljaImportError::unreadable(file.string(), failure.what());
    }
    // A link that leads nowhere.
    if (!bytes) throw VeljaImportError::notFound(file.string());
    return parse(*bytes);
}

VeljaPreferences VeljaPreferences::parse(std::string_view bytes) {
    json root;
    try {
        root = PropertyList::decode(bytes);
    } catch (const PropertyList::Error& error) {
        throw VeljaImportError::invalid(error.what());
    }
    if (!root.is_object()) throw VeljaImportError::invalid("not a dictionary");
    return read(root);
}

// Expects the decoded top-level dictionary. Single browser values are passed on raw because their
// parser unwraps them; lists and the modifier have to be unwrapped here.
VeljaPreferences VeljaPreferences::read(const json& root) {
    VeljaPreferences prefs;
    prefs.defaultBrowser = VeljaBrowserRef::parse(valueOf(root, "defaultBrowser"));
    if (json list = unwrap(valueOf(root, "preferredBrowsers")); list.is_array())
        for (const json& element : list)
            if (auto ref = VeljaBrowserRef::parse(element)) prefs.preferredBrowsers.push_back(std::move(*ref));
    prefs.alternativeBrowser = VeljaBrowserRef::parse(valueOf(root, "alternativeBrowser"));
    prefs.alternativeModifier = modifier(unwrap(valueOf(root, "alternativeBrowserModifier")));
    // Walking the service list gives appChoices the order of services(), whatever the order in the
    // file. Services without a readable browser get no entry.
    for (const auto& service : VeljaImport::services())
        if (auto ref = VeljaBrowserRef::parse(valueOf(root, service.key)))
            prefs.appChoices.emplace_back(service.key, std::move(*ref));

    // The rules may be a list, or a dictionary holding the list under a second "rules" key. Either
    // layer may be encoded separately, hence the two unwrap calls.
    json rules = unwrap(valueOf(root, "rules"));
    if (rules.is_object()) rules = unwrap(valueOf(rules, "rules"));
    if (rules.is_array())
        for (const json& entry : rules) {
            if (auto rule = VeljaRule::parse(entry))
                prefs.rules.push_back(std::move(*rule));
            else
                ++prefs.unreadableRules;
        }

    // A key that is absent or not a boolean gets no entry, which keeps "not set" apart from false.
    for (const auto& key : boolKeys())
        if (auto value = boolean(root, key)) prefs.flags[key] = *value;
    for (const auto& key : unsupportedKeys())
        if (const json* value = member(root, key)) prefs.unsupported.emplace_back(key, valueText(*value));
    return prefs;
}

// Removes one layer of encoding per call; values nested deeper need another call at their own
// level. Binary data is tried as JSON, then as a property list, and becomes null if neither fits.
// Text is decoded only if it begins like a JSON object or array, and is otherwise returned
// unchanged.
json VeljaPreferences::unwrap(const json& value) {
    if (value.is_binary()) {
        const auto& bytes = value.get_binary();
        std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        try {
            return PropertyList::decodeJSON(text);
        } catch (const PropertyList::Error&) {}
        try {
            return PropertyList::decode(text);
        } catch (const PropertyList::Error&) {}
        return json();
    }
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        std::string head = ImportText::trimmed(text, false);
        if (head.starts_with("{") || head.starts_with("[")) {
            try {
                return PropertyList::decodeJSON(text);
            } catch (const PropertyList::Error&) {}
        }
    }
    return value;
}

std::optional<AlternativeModifier> VeljaPreferences::modifier(const json& value) {
    if (value.is_string()) return AlternativeModifiers::fromText(value.get<std::string>());
    if (!value.is_number()) return std::nullopt;
    int64_t flags = 0;
    if (value.is_number_float()) {
        double number = value.get<double>();
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        // The upper bound lies below the int64_t maximum of about 9.22e18, which keeps the cast
        // defined.
        if (!(number >= 0 && number < 9.0e18)) return std::nullopt;
        flags = int64_t(number);
    } else {
        flags = value.get<int64_t>();
    }
    // Each modifier is one bit and other bits are ignored. 524288 (1 << 19) is option alone;
    // 1572864 adds 1 << 20 and gives commandOption.
    bool shift = flags & (1 << 17), control = flags & (1 << 18), option = flags & (1 << 19),
         command = flags & (1 << 20);
    // Only the four combinations below have a counterpart. Anything with control, and any other
    // mix such as command alone, gives nothing.
    if (control) return std::nullopt;
    if (!shift && option && !command) return AlternativeModifier::option;
    if (!shift && option && command) return AlternativeModifier::commandOption;
    if (shift && option && !command) return AlternativeModifier::shiftOption;
    if (shift && !option && command) return AlternativeModifier::shiftCommand;
    return std::nullopt;
}

}  // namespace qg
