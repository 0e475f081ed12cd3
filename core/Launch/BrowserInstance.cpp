#include "Launch/BrowserInstance.hpp"

#include "Catalog/BrowserCatalog.hpp"
#include "Catalog/ProcessArguments.hpp"
#include "Launch/PortOwner.hpp"
#include "Support/Json.hpp"

namespace qg {

BrowserInstance::BrowserInstance(std::string desktopID, std::int32_t pid, std::optional<double> launchedAt,
                                 const std::vector<std::string>& arguments, std::optional<int> port)
    : desktopID(std::move(desktopID)), pid(pid), launchedAt(launchedAt), launch(arguments), port(port) {}

BrowserInstance BrowserInstance::inspect(
    std::string desktopID, std::int32_t pid, std::optional<double> launchedAt,
    const std::function<std::optional<std::string>(std::string_view)>& defaultDataDir) {
    const bool chromium = isChromium(desktopID);
    return inspect(std::move(desktopID), pid, launchedAt,
                   ProcessArguments::arguments(pid).value_or(std::vector<std::string>{}), defaultDataDir, chromium);
}

BrowserInstance BrowserInstance::inspect(
    std::string desktopID, std::int32_t pid, std::optional<double> launchedAt,
    const std::vector<std::string>& arguments,
    const std::function<std::optional<std::string>(std::string_view)>& defaultDataDir, bool chromium) {
    BrowserInstance instance(std::move(desktopID), pid, launchedAt, arguments, std::nullopt);
    if (!chromium) return instance;
    std::optional<std::string> dataDir;
    if (!instance.launch.userDataDir && defaultDataDir) dataDir = defaultDataDir(instance.desktopID);
    // The first port this very process listens on; failing that, the likeliest one.
    for (int port : instance.launch.ports(dataDir)) {
        auto holder = PortOwner::holder(port, pid);
        const bool own = holder && holder->pid == pid;
        if (!instance.port || own) {
            instance.port = port;
            instance.portOwner.reset();
            instance.portAddress.reset();
            if (holder) {
                instance.portOwner = holder->pid;
                instance.portAddress = holder->socket.address;
            }
        }
        if (own) break;
    }
    return instance;
}

std::optional<CatalogBrowser> BrowserInstance::catalogBrowser(
    const BrowserCatalog& catalog,
    const std::function<std::optional<std::string>(const std::string&)>& desktopIDOfApp) const {
    std::vector<const CatalogBrowser*> candidates;
    for (const auto& browser : catalog.browsers) {
        const auto& definition = browser.definition;
        if (definition.id == desktopID || (desktopIDOfApp && desktopIDOfApp(definition.appPath) == desktopID))
            candidates.push_back(&browser);
    }
    if (launch.userDataDir) {
        const CatalogBrowser* match = nullptr;
        int matches = 0;
        for (const auto* candidate : candidates) {
            const auto& dataDir = candidate->definition.dataDir;
            if (dataDir && ChromiumLaunch::standardized(*dataDir) == *launch.userDataDir) {
                match = candidate;
                ++matches;
            }
        }
        if (matches == 1) return *match;
        return std::nullopt;
    }
    for (const auto* candidate : candidates)
        if (candidate->definition.id == desktopID && !candidate->definition.explicitUserDataDir) return *candidate;
    if (candidates.size() == 1 && !candidates.front()->definition.explicitUserDataDir) return *candidates.front();
    return std::nullopt;
}

void to_json(nlohmann::json& j, const BrowserInstance& instance) {
    j = nlohmann::json::object();
    j["bundleID"] = instance.desktopID;
    j["pid"] = instance.pid;
    if (instance.launchedAt) j["launchedAt"] = *instance.launchedAt;
    j["launch"] = instance.launch;
    if (instance.port) j["port"] = *instance.port;
    if (instance.portOwner) j["portOwner"] = *instance.portOwner;
    if (instance.portAddress) j["portAddress"] = *instance.portAddress;
}

void from_json(const nlohmann::json& j, BrowserInstance& instance) {
    instance.desktopID = Json::required<std::string>(j, "bundleID");
    instance.pid = Json::required<std::int32_t>(j, "pid");
    instance.launchedAt = Json::optional<double>(j, "launchedAt");
    instance.launch = Json::required<ChromiumLaunch>(j, "launch");
    instance.port = Json::optional<int>(j, "port");
    instance.portOwner = Json::optional<std::int32_t>(j, "portOwner");
    instance.portAddress = Json::optional<std::string>(j, "portAddress");
}

}  // namespace qg
