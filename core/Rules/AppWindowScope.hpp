#pragma once

#include "Rules/Matcher.hpp"
#include "Support/Hash.hpp"

#include <optional>
#include <string>

namespace qg {

// A remembered choice for the links clicked in one application's windows whose
// title matches `pattern`.
struct AppWindowScope {
    std::string app;      // bundle identifier
    std::string appName;  // display name
    std::string pattern;  // regular expression over the window title
    std::string label;    // names the window to the user

    AppWindowScope(std::string app, std::string appName, std::string pattern, std::string label)
        : app(std::move(app)), appName(std::move(appName)), pattern(std::move(pattern)), label(std::move(label)) {}

    // From the window a link came from; nothing without an application or a title,
    // or for a title that yields no pattern.
    static std::optional<AppWindowScope> fromSourceWindow(const std::optional<std::string>& app, std::string appName,
                                                          const std::optional<std::string>& title);

    // "App · label"
    std::string description() const { return appName + " · " + label; }
    // The source application and the window pattern, both required.
    Matcher matcher() const { return Matcher::all({Matcher::sourceApp(app), Matcher::sourceWindow(pattern)}); }

    bool operator==(const AppWindowScope&) const = default;
};

}  // namespace qg

template <>
struct std::hash<qg::AppWindowScope> {
    size_t operator()(const qg::AppWindowScope& s) const noexcept {
        size_t seed = 0;
        qg::hashCombineValue(seed, s.app);
        qg::hashCombineValue(seed, s.appName);
        qg::hashCombineValue(seed, s.pattern);
        qg::hashCombineValue(seed, s.label);
        return seed;
    }
};
