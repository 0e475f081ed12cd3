// The open-windows panel's listing of one running Chromium with 2 windows and 20 tabs,
// against what the same browser's own "/json/list" costs a client on the same port. The
// listing is the panel's whole path: this user's running browsers read from /proc, their
// DevTools ports found, the windows listed and assembled under the catalog browser. It
// is timed as it is now (the DevTools listing of a browser on its default data folder
// begun while the processes are looked for), with the listing begun only once the
// processes are known, and as it was before that (helpers told only by a "--type="
// switch, each browser's command line read a second time for its port), in rounds that
// take the ways in turn, so a busy machine weighs on all alike; then the parts of the
// listing now. Prints the medians, the ratios to "/json/list", and how many running
// browsers, windows and issues each listing found for the one Chromium. With DISPLAY
// set, the Chromium draws on that X server (its GPU process and zygotes running as on a
// desktop); else on the headless display platform. The Chromium runs on its default data
// folder in a home of its own, which the benchmark takes as its own home too; with
// "--own-folder", on a data folder named by "--user-data-dir" (listed only once found).
// Usage: bench-OpenWindowsAppBench [ROUNDS] [--own-folder]
#include "BrowserWindows.hpp"
#include "Context/DesktopIndex.hpp"
#include "Context/ProcessTree.hpp"
#include "Launch/ChromiumLaunch.hpp"
#include "OpenTabs/DevToolsSession.hpp"
#include "OpenTabs/DevToolsWindows.hpp"
#include "Picker/OpenWindowsModel.hpp"
#include "app/Picker/OpenWindowsLoader.hpp"
#include "support/CatalogTestSupport.hpp"
#include "support/HeadlessChromium.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <vector>

using namespace qg;

namespace {

constexpr int windowCount = 2;
constexpr int tabsPerWindow = 10;

using Clock = std::chrono::steady_clock;

// "/json/list" over a plain socket, the answer read to the end of its body (the browser
// keeps the connection open).
std::size_t jsonList(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    std::size_t body = 0;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET /json/list HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[65536];
            std::size_t headEnd = std::string::npos, length = 0;
            for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
                answer.append(buffer, static_cast<std::size_t>(n));
                if (headEnd == std::string::npos && (headEnd = answer.find("\r\n\r\n")) != std::string::npos) {
                    const auto field = answer.find("Content-Length:");
                    if (field == std::string::npos || field > headEnd) break;
                    length = std::strtoul(answer.c_str() + field + 15, nullptr, 10);
                }
                if (headEnd != std::string::npos && answer.size() >= headEnd + 4 + length) {
                    body = length;
                    break;
                }
            }
        }
    }
    close(fd);
    return body;
}

bool namesType(const ProcessInfo& process) {
    return std::any_of(process.argv.begin(), process.argv.end(),
                       [](const std::string& argument) { return argument.starts_with("--type="); });
}

// The running browsers as they were found before: a helper told only by its "--type="
// switch, its command line left for the collector to read again.
std::vector<OpenWindowsCollector::Running> runningAppsBefore() {
    const DesktopIndex index = DesktopIndex::load(DesktopIndex::applicationFolders());
    const uid_t me = getuid();
    std::vector<OpenWindowsCollector::Running> running;
    for (pid_t pid : ProcessTree::all()) {
        auto process = ProcessTree::read(pid);
        if (!process || process->uid != me || process->argv.empty() || namesType(*process)) continue;
        const DesktopEntry* entry = index.entryForProcess(*process);
        if (!entry || !OpenWindowsCollector::kind(entry->id)) continue;
        running.push_back({entry->id, static_cast<std::int32_t>(pid), ProcessTree::startedAt(process->startTicks)});
    }
    return running;
}

// The DevTools listing as it was before: one round trip per page for its window.
CDP::Listing listOneByOne(int port) {
    auto session = CDP::Session::open({.port = port}, CDP::deadlineAfter(OpenWindowsCollector::listingLimit));
    CDP::Listing listing;
    listing.targets = CDP::pages(session.call("Target.getTargets"));
    for (const auto& target : listing.targets) {
        try {
            const auto placed = session.call("Browser.getWindowForTarget", {{"targetId", target.targetId}});
            if (auto id = placed.find("windowId"); id != placed.end() && id->is_number_integer())
                listing.windowOf[target.targetId] = id->get<std::int64_t>();
        } catch (const std::exception&) {}
    }
    return listing;
}

// The collection as it was before: each process's command line read again for its port,
// each listing on a thread of its own.
OpenWindowsCollector::Raw collectBefore(const std::vector<OpenWindowsCollector::Running>& apps) {
    OpenWindowsCollector::Raw raw;
    for (const auto& app : apps)
        raw.instances.push_back(
            BrowserInstance::inspect(app.desktopID, app.pid, app.launchedAt, OpenWindowsLoader::defaultDataDir));
    std::vector<std::pair<std::int32_t, std::future<OpenWindowsCollector::CDPResult>>> listings;
    for (const auto& instance : raw.instances) {
        if (!instance.port || instance.launch.isAutomation ||
            (instance.portOwner && *instance.portOwner != instance.pid))
            continue;
        listings.emplace_back(instance.pid, std::async(std::launch::async, [port = *instance.port] {
                                  try {
                                      return OpenWindowsCollector::CDPResult{listOneByOne(port), std::nullopt};
                                  } catch (const std::exception& error) {
                                      return OpenWindowsCollector::CDPResult{std::nullopt, std::string(error.what())};
                                  }
                              }));
    }
    for (auto& [pid, listing] : listings) raw.cdp[std::to_string(pid)] = listing.get();
    return raw;
}

// Of the running browsers, the processes of the benchmark's Chromium (its process group):
// other Chromiums of the machine are not what is measured.
std::vector<OpenWindowsCollector::Running> ofGroup(std::vector<OpenWindowsCollector::Running> apps, pid_t group) {
    std::erase_if(apps, [&](const auto& app) { return getpgid(app.pid) != group; });
    return apps;
}

struct Outcome {
    std::size_t browsers = 0;
    std::size_t windows = 0;
    std::size_t issues = 0;
};

Outcome outcomeOf(std::size_t browsers, const OpenWindowsModel::Result& result) {
    Outcome outcome;
    outcome.browsers = browsers;
    for (const auto& group : result.groups) outcome.windows += group.entries.size();
    outcome.issues = result.issues.size();
    return outcome;
}

Outcome listingNow(const BrowserCatalog& catalog, pid_t group) {
    const DesktopIndex index = DesktopIndex::load(DesktopIndex::applicationFolders());
    const auto early = OpenWindowsLoader::beginListings(index);
    const auto apps = ofGroup(OpenWindowsLoader::runningApps(index), group);
    return outcomeOf(apps.size(), OpenWindowsLoader::load(catalog, apps, index, &early));
}

// The listing with the DevTools listing begun only once the processes are known.
Outcome listingAfterScan(const BrowserCatalog& catalog, pid_t group) {
    const DesktopIndex index = DesktopIndex::load(DesktopIndex::applicationFolders());
    const auto apps = ofGroup(OpenWindowsLoader::runningApps(index), group);
    return outcomeOf(apps.size(), OpenWindowsLoader::load(catalog, apps, index));
}

Outcome listingBefore(const BrowserCatalog& catalog, pid_t group) {
    const auto apps = ofGroup(runningAppsBefore(), group);
    const auto raw = collectBefore(apps);
    const DesktopIndex index = DesktopIndex::load(DesktopIndex::applicationFolders());
    return outcomeOf(apps.size(), OpenWindowsLoader::finish(raw, catalog, {}, OpenWindowsLoader::windowTitles,
                                                            [&index](const std::string& program) {
                                                                return OpenWindowsLoader::desktopIDOfProgram(index,
                                                                                                             program);
                                                            }));
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 21;
    bool ownFolder = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--own-folder")
            ownFolder = true;
        else
            rounds = std::max(1, std::atoi(argv[i]));
    }
    if (!qgtest::HeadlessChromium::installed()) {
        std::puts("chromium is not installed");
        return 1;
    }
    const char* display = std::getenv("DISPLAY");
    const bool onX = display && *display;
    std::vector<std::string> environment;
    if (onX) environment.push_back(std::string("DISPLAY=") + display);
    if (const char* authority = std::getenv("XAUTHORITY"); onX && authority)
        environment.push_back(std::string("XAUTHORITY=") + authority);
    qgtest::HeadlessChromium browser(
        {onX ? "--ozone-platform=x11" : "--ozone-platform=headless"}, qgtest::HeadlessChromium::Port::chosen,
        "about:blank", environment,
        ownFolder ? qgtest::HeadlessChromium::Folder::own : qgtest::HeadlessChromium::Folder::homeDefault);
    const auto port = browser.devToolsPort();
    if (!port) {
        std::puts("chromium did not start");
        return 1;
    }
    qgbench::openWindows(*port, windowCount, tabsPerWindow, std::chrono::seconds(60));
    if (!ownFolder) {
        // The browser's default data folder is found through the home, as on a desktop.
        setenv("HOME", browser.home().c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("CHROME_CONFIG_HOME");
    }
    const BrowserCatalog catalog(
        {ownFolder ? qgtest::chromiumWithDataFolder("mine", browser.dataDir())
                   : qgtest::browser("chromium", "Chromium", BrowserFamily::chromium, "/usr/bin/chromium")});

    struct Way {
        const char* name;
        std::function<Outcome()> run;
        std::vector<double> ms;
        Outcome outcome;
    };
    std::vector<Way> ways;
    ways.push_back({"/json/list", [&] { return Outcome{0, jsonList(*port) > 0 ? 1u : 0u, 0}; }, {}, {}});
    ways.push_back({"listing before", [&] { return listingBefore(catalog, browser.pid()); }, {}, {}});
    ways.push_back({"listing now", [&] { return listingNow(catalog, browser.pid()); }, {}, {}});
    ways.push_back({"listed after scan", [&] { return listingAfterScan(catalog, browser.pid()); }, {}, {}});
    // Parts of the listing now: the desktop entries read, this user's running browsers read
    // from /proc (with the entries), the DevTools port found for the one Chromium, a DevTools
    // session opened and closed, its windows listed over DevTools (in a session of its own).
    ways.push_back({"  desktop index",
                    [&] {
                        return Outcome{DesktopIndex::load(DesktopIndex::applicationFolders()).entries().size(), 0, 0};
                    },
                    {},
                    {}});
    ways.push_back({"  processes", [&] { return Outcome{OpenWindowsLoader::runningApps().size(), 0, 0}; }, {}, {}});
    ways.push_back(
        {"  port",
         [&] {
             OpenWindowsCollector::inspect({"chromium", browser.pid(), 1.0}, OpenWindowsLoader::defaultDataDir);
             return Outcome{};
         },
         {},
         {}});
    // The browser-level path the browser wrote beside its port, as the listing takes it.
    const auto browserPath = ChromiumLaunch::activeBrowserPath(browser.dataDir(), *port);
    ways.push_back({"  session",
                    [&] {
                        CDP::Session::open({.port = *port}, browserPath.value_or(""),
                                           CDP::deadlineAfter(std::chrono::seconds(30)));
                        return Outcome{};
                    },
                    {},
                    {}});
    ways.push_back(
        {"  DevTools",
         [&] {
             return Outcome{0, CDP::list({.port = *port}, std::chrono::seconds(30), browserPath).windowOf.size(), 0};
         },
         {},
         {}});
    for (auto& way : ways) way.outcome = way.run();  // a first round that is not counted
    for (int round = 0; round < rounds; ++round)
        for (auto& way : ways) {
            const auto start = Clock::now();
            way.outcome = way.run();
            way.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }

    const double reference = median(ways[0].ms);
    std::printf("%d rounds, one Chromium with %d windows and %d tabs (%s, %s)\n", rounds, windowCount,
                windowCount * tabsPerWindow, onX ? "on the X server" : "headless display platform",
                ownFolder ? "a data folder of its own" : "its default data folder");
    for (const auto& way : ways) {
        std::printf("%-17s median %8.2f ms  %5.2fx /json/list", way.name, median(way.ms), median(way.ms) / reference);
        if (&way == &ways[1] || &way == &ways[2] || &way == &ways[3])
            std::printf("  browsers %zu, windows %zu, issues %zu", way.outcome.browsers, way.outcome.windows,
                        way.outcome.issues);
        std::printf("\n");
    }
    return 0;
}
