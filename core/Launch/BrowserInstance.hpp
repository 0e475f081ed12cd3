#pragma once

#include "Launch/ChromiumLaunch.hpp"
#include "Support/Hash.hpp"

#include <nlohmann/json.hpp>

#include <string_view>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qg {

struct BrowserCatalog;
struct CatalogBrowser;

// One running browser process: how it was started and where its DevTools listen.
struct BrowserInstance {
    std::string desktopID;
    std::int32_t pid = 0;
    // Launch time, seconds since 1970-01-01.
    std::optional<double> launchedAt;
    ChromiumLaunch launch;
    // The DevTools port to use, 1 to 65535.
    std::optional<int> port;
    // The process found listening on `port` when the instance was inspected. A port read
    // from a stale "DevToolsActivePort" may belong to another program: only when this is
    // `pid` is the peer on the port this browser.
    std::optional<std::int32_t> portOwner;
    // Where the owner's listening socket on `port` is reached ("127.0.0.1", "::1"). The
    // browser may listen on ::1 because another program holds 127.0.0.1 at the same port:
    // only this address reaches the browser.
    std::optional<std::string> portAddress;

    BrowserInstance() = default;
    // The launch interpreted from the arguments, the rest as passed.
    BrowserInstance(std::string desktopID, std::int32_t pid, std::optional<double> launchedAt,
                    const std::vector<std::string>& arguments, std::optional<int> port);

    // Whether the browser's processes may listen for DevTools: a browser of the Chromium
    // family among the desktop's known browsers (on macOS: of the Chromium scripting
    // dictionary). Defined per platform.
    static bool isChromium(std::string_view desktopID);

    // Reads the process's arguments (an empty list when they cannot be read) and, for a
    // browser of the Chromium family (`isChromium`), its DevTools port: of the launch's
    // `ports` (its data folder, else `defaultDataDir` of the desktop id), the first
    // one the process itself listens on, else the first one; and which process listens on it.
    static BrowserInstance inspect(std::string desktopID, std::int32_t pid, std::optional<double> launchedAt,
                                   const std::function<std::optional<std::string>(std::string_view)>& defaultDataDir);
    // The same with the arguments already read, the caller telling whether the process
    // is of the Chromium family.
    static BrowserInstance inspect(std::string desktopID, std::int32_t pid, std::optional<double> launchedAt,
                                   const std::vector<std::string>& arguments,
                                   const std::function<std::optional<std::string>(std::string_view)>& defaultDataDir,
                                   bool chromium);

    // The catalog browser this process is: by the data folder it was started with, else
    // the discovered browser of its desktop id. `desktopIDOfApp` names the application
    // a catalog browser's program is.
    std::optional<CatalogBrowser> catalogBrowser(
        const BrowserCatalog& catalog,
        const std::function<std::optional<std::string>(const std::string&)>& desktopIDOfApp) const;

    // Whether the process listening on the port is known to be this browser, and where.
    bool portVerified() const { return port && portOwner && *portOwner == pid && portAddress; }

    bool operator==(const BrowserInstance&) const = default;
};

// {"bundleID", "pid", "launchedAt"?, "launch", "port"?, "portOwner"?, "portAddress"?}; absent
// fields left out.
void to_json(nlohmann::json& j, const BrowserInstance& instance);
// Throws nlohmann::json::exception on a missing required key or a wrong type.
void from_json(const nlohmann::json& j, BrowserInstance& instance);

}  // namespace qg

template <>
struct std::hash<qg::BrowserInstance> {
    size_t operator()(const qg::BrowserInstance& i) const noexcept {
        size_t seed = 0;
        qg::hashCombineValue(seed, i.desktopID);
        qg::hashCombineValue(seed, i.pid);
        qg::hashCombineValue(seed, i.launchedAt);
        qg::hashCombineValue(seed, i.launch);
        qg::hashCombineValue(seed, i.port);
        qg::hashCombineValue(seed, i.portOwner);
        qg::hashCombineValue(seed, i.portAddress);
        return seed;
    }
};
