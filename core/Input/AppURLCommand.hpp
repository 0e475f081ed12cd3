#pragma once

#include "Model/URL.hpp"
#include "Support/Hash.hpp"

#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace qg {

// A command URL of the application ("quillgate://open?url=…", "quillgate://pick?…",
// "quillgate://settings", "quillgate://import", "quillgate://launcher", "quillgate://bounce"), as sent
// by the share command, other applications and the desktop's own shortcuts.
struct AppURLCommand {
    // Route each link as if it had been clicked.
    struct Open {
        std::vector<URL> urls;
        bool operator==(const Open&) const = default;
    };
    // Show each link in the picker.
    struct Pick {
        std::vector<URL> urls;
        bool operator==(const Pick&) const = default;
    };
    // Open the settings window.
    struct Settings {
        bool operator==(const Settings&) const = default;
    };

    // Import another link picker's settings, with a preview first.
    struct ImportSettings {
        bool operator==(const ImportSettings&) const = default;
    };
    // Show the "Open URL" launcher, as its hot key does.
    struct Launcher {
        bool operator==(const Launcher&) const = default;
    };
    // Move the front browser tab to another browser, as its hot key does.
    struct Bounce {
        bool operator==(const Bounce&) const = default;
    };
    std::variant<Open, Pick, Settings, ImportSettings, Launcher, Bounce> value;

    static constexpr std::string_view scheme = "quillgate";

    // The command of the URL, or nothing (another scheme, an unknown command, no link).
    // The links are those of every "url" item (by the launcher's address rule, http or
    // https with a host, repeats kept), then the links found in every "text" item that
    // were not collected before; at most ServiceInput::maxURLs in all, the rest dropped.
    static std::optional<AppURLCommand> parse(const URL& url);

    bool operator==(const AppURLCommand&) const = default;
};

}  // namespace qg

template <>
struct std::hash<qg::AppURLCommand> {
    size_t operator()(const qg::AppURLCommand& command) const noexcept {
        size_t seed = command.value.index();
        auto addAll = [&](const std::vector<qg::URL>& urls) {
            for (const auto& url : urls) qg::hashCombineValue(seed, url);
        };
        if (auto* open = std::get_if<qg::AppURLCommand::Open>(&command.value)) addAll(open->urls);
        if (auto* pick = std::get_if<qg::AppURLCommand::Pick>(&command.value)) addAll(pick->urls);
        return seed;
    }
};
