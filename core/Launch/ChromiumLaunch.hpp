#pragma once

#include "Support/Hash.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// How a Chromium-family process was started, read from its command line.
struct ChromiumLaunch {
    // The "--user-data-dir" folder, standardised; absent when none is named.
    std::optional<std::string> userDataDir;
    // The "--remote-debugging-port" value, 0 to 65535 (0: the browser picks one).
    std::optional<int> debuggingPort;
    // Driven by an automation tool or test harness.
    bool isAutomation = false;

    ChromiumLaunch() = default;
    ChromiumLaunch(std::optional<std::string> userDataDir, std::optional<int> debuggingPort, bool isAutomation)
        : userDataDir(std::move(userDataDir)), debuggingPort(debuggingPort), isAutomation(isAutomation) {}
    // Interprets an argument list; later switches replace earlier ones.
    explicit ChromiumLaunch(const std::vector<std::string>& arguments);

    // Reads a file's text; nothing when it cannot.
    using FileReader = std::function<std::optional<std::string>(const std::string& path)>;
    // The standard reader: the file as UTF-8 text (at most 64 KiB), nothing on any failure.
    static std::optional<std::string> readText(const std::string& path);

    // The DevTools ports a process of this launch may listen on, each once, likeliest first:
    // the port named by its data folder (the launch's own, else `defaultDataDir`), then the
    // debugging port when it is 1 or more. The browser writes that folder's file only when
    // it picks its port itself, so a file left by an earlier run may name a stale port; the
    // caller tells which port the process holds.
    std::vector<int> ports(const std::optional<std::string>& defaultDataDir, const FileReader& read = readText) const;
    // The likeliest of `ports`, for when it cannot be told which one the process holds.
    std::optional<int> port(const std::optional<std::string>& defaultDataDir, const FileReader& read = readText) const;
    // The port "DevToolsActivePort" in the folder names: its first non-empty line, trimmed
    // of blanks, when it is a number from 1 to 65535.
    static std::optional<int> activePort(const std::string& dataDir, const FileReader& read = readText);
    // The browser-level DevTools path that file gives on its second non-empty line, trimmed
    // of blanks, when its port is `port`.
    static std::optional<std::string> activeBrowserPath(const std::string& dataDir, int port,
                                                        const FileReader& read = readText);

    // A path with "~" expanded and standardised, without trailing "/".
    static std::string standardized(std::string_view path);
    // A decimal integer (optional "+" or "-", digits only) from 0 to 65535.
    static std::optional<int> portNumber(std::string_view text);

    bool operator==(const ChromiumLaunch&) const = default;
};

// {"userDataDir"?, "debuggingPort"?, "isAutomation"}; absent fields are left out.
void to_json(nlohmann::json& j, const ChromiumLaunch& launch);
// Throws nlohmann::json::exception on a missing "isAutomation" or a wrong type.
void from_json(const nlohmann::json& j, ChromiumLaunch& launch);

}  // namespace qg

template <>
struct std::hash<qg::ChromiumLaunch> {
    size_t operator()(const qg::ChromiumLaunch& l) const noexcept {
        size_t seed = 0;
        qg::hashCombineValue(seed, l.userDataDir);
        qg::hashCombineValue(seed, l.debuggingPort);
        qg::hashCombineValue(seed, l.isAutomation);
        return seed;
    }
};
