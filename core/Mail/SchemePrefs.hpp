#pragma once

#include "Input/LinkSchemes.hpp"
#include "Mail/SchemeDocument.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// The user's link-type preferences ("link-types.json"), each map keyed by scheme.
struct SchemePrefs {
    // The applications the chooser shows; a scheme without an entry shows every one.
    std::map<std::string, std::vector<std::string>> offered;
    // The application that opens the scheme's links without asking.
    std::map<std::string, std::string> always;
    // The handler the scheme had before this application took it over.
    std::map<std::string, std::string> previous;
    // Link types the user added: scheme → title.
    std::map<std::string, std::string> custom;
    // Applications the user added to a scheme's list although they do not declare it.
    std::map<std::string, std::vector<std::string>> extraApps;

    // The built-in rows, then the user's own (not built-in, by title, case-sensitive).
    std::vector<LinkScheme> allSchemes() const;
    // The available applications the chooser shows for the scheme, in the order of
    // `available`: those of the `offered` entry, or all when it keeps none.
    std::vector<std::string> offeredApps(const std::string& scheme, const std::vector<std::string>& available) const;
    // The application to open without asking: the `always` one when available, else
    // the only offered one; nothing otherwise.
    std::optional<std::string> directApp(const std::string& scheme, const std::vector<std::string>& available) const;

    bool operator==(const SchemePrefs&) const = default;

    // The file's form: an object with the five maps, every one written, keys sorted.
    static std::string encode(const SchemePrefs& prefs);
    // Missing or null maps are empty, other keys are ignored; anything else of the
    // wrong type throws DecodingError.
    static SchemePrefs decode(std::string_view text);
};

// "link-types.json" in the data folder, read again for every use.
class SchemePrefsStore : public SchemeDocument<SchemePrefs> {
  public:
    explicit SchemePrefsStore(std::filesystem::path file);
};

}  // namespace qg
