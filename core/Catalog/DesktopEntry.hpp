#pragma once

#include "Support/Hash.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// One parsed freedesktop desktop-entry file of type Application.
struct DesktopEntry {
    // The file's path relative to its application folder, without ".desktop",
    // with "/" replaced by "-".
    std::string id;
    std::string name;
    // The Exec command split into arguments without field codes; never empty.
    std::vector<std::string> exec;
    std::vector<std::string> mimeTypes;
    // NoDisplay or Hidden is "true".
    bool hidden = false;
    std::string path;
    // StartupWMClass: the WM_CLASS its windows carry, when they carry another than the id.
    std::string startupWMClass;
    // OnlyShowIn and NotShowIn: the desktops (XDG_CURRENT_DESKTOP's names) it is shown in, or not.
    std::vector<std::string> onlyShowIn;
    std::vector<std::string> notShowIn;

    bool handlesWebLinks() const;
    // Whether it is listed on a desktop whose XDG_CURRENT_DESKTOP is `currentDesktops`
    // (names separated by ":"): not hidden, and OnlyShowIn and NotShowIn agree.
    bool shownOn(std::string_view currentDesktops) const;

    // The main group's keys (first value wins, localised keys ignored); nothing
    // for another Type, or without Name or a usable Exec.
    static std::optional<DesktopEntry> parse(std::string_view text, std::string id, std::string path);

    bool operator==(const DesktopEntry&) const = default;
};

}  // namespace qg

template <>
struct std::hash<qg::DesktopEntry> {
    size_t operator()(const qg::DesktopEntry& e) const noexcept {
        size_t seed = 0;
        qg::hashCombineValue(seed, e.id);
        qg::hashCombineValue(seed, e.name);
        for (const auto& a : e.exec) qg::hashCombineValue(seed, a);
        for (const auto& m : e.mimeTypes) qg::hashCombineValue(seed, m);
        qg::hashCombineValue(seed, e.hidden);
        qg::hashCombineValue(seed, e.path);
        qg::hashCombineValue(seed, e.startupWMClass);
        for (const auto& d : e.onlyShowIn) qg::hashCombineValue(seed, d);
        for (const auto& d : e.notShowIn) qg::hashCombineValue(seed, d);
        return seed;
    }
};
