#pragma once

#include "Model/AlternativeModifier.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qg {

// What Velja opens links with.
struct VeljaBrowserRef {
    enum class Kind { app, prompt, systemDefault, unset };
    Kind kind = Kind::unset;
    std::string bundleID;                // app only
    std::optional<std::string> profile;  // app only

    static VeljaBrowserRef app(std::string bundleID, std::optional<std::string> profile = std::nullopt) {
        return {Kind::app, std::move(bundleID), std::move(profile)};
    }
    static VeljaBrowserRef prompt() { return {Kind::prompt, {}, {}}; }
    static VeljaBrowserRef systemDefault() { return {Kind::systemDefault, {}, {}}; }
    static VeljaBrowserRef unset() { return {Kind::unset, {}, {}}; }
    bool isApp() const { return kind == Kind::app; }

    // Velja's own identifier and the marker texts of the three cases without an app.
    static constexpr std::string_view veljaBundleID = "com.tolvaskar.Velja";
    static constexpr std::string_view promptMarker = "com.tolvaskar.Velja.promptMarker";
    static constexpr std::string_view systemDefaultMarker = "com.tolvaskar.Velja.defaultBrowserMarker";
    static constexpr std::string_view unsetMarker = "com.tolvaskar.Velja.selectAppMarker";

    // Any stored form: a marker or bundle text (with a profile after "?profile=", "::",
    // "|" or "#"), a dictionary of fields, either kept as JSON text or data.
    static std::optional<VeljaBrowserRef> parse(const nlohmann::json& value);
    static std::optional<VeljaBrowserRef> parse(std::string_view text);
    // Not empty, at least one dot, only letters, numbers, "-", "." and "_".
    static bool isBundleID(std::string_view text);

    bool operator==(const VeljaBrowserRef&) const = default;
};

// One condition of a Velja rule, its pattern as stored.
struct VeljaMatcher {
    enum class Kind { hostSuffix, host, urlPrefix, urlContains, regularExpression };
    Kind kind = Kind::host;
    std::string pattern;

    // The case-named form ({"host": "x"} or {"host": {"_0": "x"}}) or the field form
    // ({"kind": "host", "pattern": "x"}).
    static std::optional<VeljaMatcher> parse(const nlohmann::json& value);

    bool operator==(const VeljaMatcher&) const = default;
};

namespace VeljaMatcherKinds {
std::string_view text(VeljaMatcher::Kind kind);
std::optional<VeljaMatcher::Kind> fromText(std::string_view text);
}  // namespace VeljaMatcherKinds

// One Velja rule.
struct VeljaRule {
    std::string title;
    bool isEnabled = true;
    std::optional<VeljaBrowserRef> browser;
    std::vector<VeljaMatcher> matchers;
    std::vector<std::string> sourceApps;
    bool onlyFromAirdrop = false;
    bool runAfterBuiltinRules = false;  // read, not used
    std::optional<bool> openInBackground;
    std::optional<bool> forceNewWindow;
    bool hasTransformScript = false;

    // Nothing unless the value (unwrapped) is a dictionary; its fields are read leniently.
    static std::optional<VeljaRule> parse(const nlohmann::json& value);

    bool operator==(const VeljaRule&) const = default;
};

// The failures of loading Velja's file; the message is the user's text.
class VeljaImportError : public std::runtime_error {
  public:
    enum class Kind { notFound, unreadable, invalid };

    static VeljaImportError notFound(const std::string& path);
    static VeljaImportError unreadable(const std::string& path, const std::string& reason);
    static VeljaImportError invalid(const std::string& reason);

    Kind kind() const { return kind_; }
    // The path of notFound and unreadable.
    const std::string& path() const { return path_; }

  private:
    VeljaImportError(Kind kind, std::string path, const std::string& message)
        : std::runtime_error(message), kind_(kind), path_(std::move(path)) {}
    Kind kind_;
    std::string path_;
};

// The parts of Velja's preferences file that the import maps or reports. Read
// leniently: a value of an unexpected form counts as absent, only unreadable rules
// are counted.
struct VeljaPreferences {
    std::optional<VeljaBrowserRef> defaultBrowser;
    std::vector<VeljaBrowserRef> preferredBrowsers;
    std::optional<VeljaBrowserRef> alternativeBrowser;
    std::optional<AlternativeModifier> alternativeModifier;
    std::vector<std::pair<std::string, VeljaBrowserRef>> appChoices;  // services-table order
    std::vector<VeljaRule> rules;
    int64_t unreadableRules = 0;
    std::map<std::string, bool> flags;
    std::vector<std::pair<std::string, std::string>> unsupported;  // key, short text of the value

    // The switches read into `flags` and the settings that have no counterpart here, in order.
    static const std::vector<std::string>& boolKeys();
    static const std::vector<std::string>& unsupportedKeys();

    // The largest file read.
    static constexpr size_t maxFileBytes = size_t(32) << 20;
    // Where Velja keeps its file, under the account's home folder.
    static constexpr std::string_view relativeFile =
        "Library/Containers/com.tolvaskar.Velja/Data/Library/Preferences/com.tolvaskar.Velja.plist";
    // `relativeFile` under homeFolder(), where a copy of Velja's folders would put it.
    static std::filesystem::path defaultFile();
    // The home folder of the session (HOME), else the account's as the user database records it.
    static std::filesystem::path homeFolder();

    // Reads and parses the file; throws VeljaImportError.
    static VeljaPreferences load(const std::filesystem::path& file);
    // Parses a binary or XML property list; throws VeljaImportError (invalid).
    static VeljaPreferences parse(std::string_view bytes);
    // The root dictionary of a decoded file.
    static VeljaPreferences read(const nlohmann::json& root);

    // A value kept as JSON text (a string starting with "{" or "[" after blanks) or as
    // data (JSON, else a property list) decoded; anything else as it is.
    static nlohmann::json unwrap(const nlohmann::json& value);
    // A modifier name, or the platform's modifier-flag bits (Shift 17, Control 18,
    // Option 19, Command 20).
    static std::optional<AlternativeModifier> modifier(const nlohmann::json& value);

    bool operator==(const VeljaPreferences&) const = default;
};

}  // namespace qg
