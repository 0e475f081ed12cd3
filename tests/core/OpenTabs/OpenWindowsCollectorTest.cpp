#include "OpenTabs/OpenWindowsCollector.hpp"

#include "Catalog/ProcessArguments.hpp"
#include "core/OpenTabs/CollectorFixtures.hpp"
#include "support/CatalogTestSupport.hpp"
#include "support/DevToolsServer.hpp"
#include "support/Files.hpp"
#include "support/HeadlessChromium.hpp"
#include "support/OtherListener.hpp"
#include "support/RequireTool.hpp"
#include "support/Wait.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace qg;
using namespace qg::OpenWindowsCollector;
using namespace collectortest;
using qgtest::profile;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

TEST(OpenWindowsCollector, KindsIncludeChromiumDesktopEntries) {
    EXPECT_EQ(kind(chrome), OpenWindows::Kind::chromium);
    EXPECT_EQ(kind("chromium"), OpenWindows::Kind::chromium);
    EXPECT_EQ(kind("google-chrome"), OpenWindows::Kind::chromium);
    EXPECT_EQ(kind("firefox-esr"), std::nullopt);
    EXPECT_EQ(kind("org.mozilla.firefox"), std::nullopt);
}

// A helper the browser has just forked still holds the browser's DevTools socket: two
// processes answer on one port, and each window is still entered once, with no issue.
TEST(OpenWindowsCollector, TwoProcessesOnOnePortEnterTheirWindowsOnce) {
    Raw raw;
    raw.instances = {instance("chromium", 10, 9222, {}, 1.0), instance("chromium", 11, 9222, {}, 2.0)};
    const CDPResult listing{devTools({{1, {"https://a.example/"}}, {2, {"https://b.example/"}}}), std::nullopt};
    raw.cdp["10"] = listing;
    raw.cdp["11"] = listing;
    auto result = assembled(raw);
    EXPECT_THAT(idsOf(result), ElementsAre("chromium chromium#9222#1", "chromium chromium#9222#2"));
    EXPECT_TRUE(result.issues.empty());
}

TEST(OpenWindowsCollector, AFailedDevToolsListingIsAnIssueNamedAfterTheInstancesBrowser) {
    Raw raw;
    raw.instances = {instance("chromium", 20, 9333, {"--user-data-dir=/data/work"})};
    raw.cdp["20"] = {std::nullopt, "DevTools did not answer in time"};
    auto result = assembled(raw);
    EXPECT_TRUE(result.entries.empty());
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.issues[0].name, "Work Chromium");
    EXPECT_EQ(result.issues[0].problem, Problem::failed("DevTools did not answer in time"));
}

TEST(OpenWindowsCollector, ChromiumInstancesGoToTheCatalogBrowserOfTheirDataFolder) {
    Raw raw;
    raw.instances = {instance("chromium", 20, 9333, {"--user-data-dir=/data/work"}, 200),
                     instance("chromium", 21, 9334, {}, 100),
                     // A data folder no catalog browser has: its windows cannot be placed.
                     instance("chromium", 22, 9335, {"--user-data-dir=/tmp/elsewhere"}, 50)};
    raw.cdp["20"] = {devTools({{3, {"https://work.example/"}}}), std::nullopt};
    raw.cdp["21"] = {devTools({{4, {"https://home.example/"}}}), std::nullopt};
    raw.cdp["22"] = {devTools({{5, {"https://other.example/"}}}), std::nullopt};
    auto result = assembled(raw);
    // The earliest process first.
    EXPECT_THAT(idsOf(result), ElementsAre("chromium chromium#9334#4", "work chromium#9333#3"));
    // One profile and one browser context: the window is that profile's.
    EXPECT_EQ(result.entries[1].attribution, WindowAttribution::Result::profile("Default"));
    EXPECT_TRUE(result.issues.empty());
}

// A process without a port is an issue; where the application runs several processes,
// each one without a port is named by its process and data folder.
TEST(OpenWindowsCollector, AProcessWithoutAPortIsAnIssue) {
    struct Case {
        std::string name;
        std::vector<BrowserInstance> instances;
        std::vector<std::string> issues;  // the problem, then the process and data folder named
    };
    const auto port = Problem::noDevToolsPort().text();
    const std::vector<Case> cases{
        {"one process without a port", {instance("chromium", 1, std::nullopt)}, {port}},
        {"a port another program holds is none", {squatted("chromium", 1, 9222)}, {port}},
        {"two without a port: each named",
         {instance("chromium", 1, std::nullopt), instance("chromium", 2, std::nullopt, {"--user-data-dir=/y"})},
         {port + " 1", port + " 2 /y"}},
        {"one listed, the other without a port: that one named",
         {instance("chromium", 1, 9222), instance("chromium", 2, std::nullopt, {"--user-data-dir=/other"})},
         {port + " 2 /other"}},
        {"listed through DevTools", {instance("chromium", 1, 9222)}, {}},
        {"started for automation", {instance("chromium", 1, std::nullopt, {"--enable-automation"})}, {}},
        {"two with ports of data folders outside the catalog",
         {instance("chromium", 1, 9222, {"--user-data-dir=/x"}), instance("chromium", 2, 9223, {"--user-data-dir=/y"})},
         {Problem::unlistedInstance().text()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Raw raw;
        raw.instances = c.instances;
        for (const auto& i : c.instances)
            if (i.portVerified())
                raw.cdp[std::to_string(i.pid)] = {devTools({{i.pid, {"https://a.example/"}}}), std::nullopt};
        std::vector<std::string> issues;
        for (const auto& issue : assembled(raw).issues)
            issues.push_back(issue.problem.text() + (issue.process ? " " + std::to_string(*issue.process) : "") +
                             (issue.dataDir ? " " + *issue.dataDir : ""));
        EXPECT_EQ(issues, c.issues);
    }
}

// A browser that runs but that nothing can list (Firefox) is an issue of its own, named
// as the catalog or the desktop's known browsers name it; it is no listed instance.
TEST(OpenWindowsCollector, ARunningFirefoxIsSaidToBeUnlistable) {
    auto raw = collect({{"firefox-esr", 11, 1.0, std::vector<std::string>{"/usr/lib/firefox-esr/firefox-esr"}},
                        {"firefox-esr", 12, 2.0, std::vector<std::string>{"/usr/lib/firefox-esr/firefox-esr"}},
                        {"gedit", 13, 3.0, std::vector<std::string>{"/usr/bin/gedit"}}},
                       {}, false, nullptr);
    EXPECT_TRUE(raw.instances.empty());
    EXPECT_EQ(raw.unlistable, std::vector<std::string>{"firefox-esr"});
    auto result = assembled(raw, BrowserCatalog({qgtest::browser("firefox-esr", "Firefox ESR", BrowserFamily::firefox,
                                                                 "/usr/bin/firefox-esr")}));
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.issues[0].name, "Firefox ESR");
    EXPECT_EQ(result.issues[0].problem, Problem::noListing());
    EXPECT_EQ(assembled(raw, BrowserCatalog(std::vector<CatalogBrowser>{})).issues.at(0).name, "Firefox");
    EXPECT_EQ(nlohmann::json(raw).get<Raw>(), raw);
}

// Windows of one catalog browser from two processes (another one on its own data folder)
// are told apart by process and folder; a single process's are not.
TEST(OpenWindowsCollector, WindowsOfTwoProcessesOfOneBrowserNameTheirProcess) {
    Raw raw;
    raw.instances = {instance("chromium", 1, 9222), instance("chromium", 2, 9223, {"--remote-debugging-port=9223"})};
    raw.cdp["1"] = {devTools({{5, {"https://a.example/"}}}), std::nullopt};
    raw.cdp["2"] = {devTools({{6, {"https://b.example/"}}}), std::nullopt};
    auto result = assembled(raw);
    ASSERT_EQ(result.entries.size(), 2u);
    EXPECT_EQ(result.entries[0].process, 1);
    EXPECT_EQ(result.entries[1].process, 2);
    auto groups = OpenWindows::groups(result.entries, catalog());
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_NE(groups[0].id(), groups[1].id());

    raw.instances.pop_back();
    raw.cdp.erase("2");
    EXPECT_EQ(assembled(raw).entries.at(0).process, std::nullopt);
}

TEST(OpenWindowsCollector, DesktopIDsInOrderOfFirstLaunchThenScriptedOnesSorted) {
    Raw raw;
    raw.instances = {instance("b", 1, std::nullopt, {}, 30), instance("a", 2, std::nullopt, {}, 20),
                     instance("b", 3, std::nullopt, {}, 10), instance("c", 4, std::nullopt)};
    raw.appleScript["z"] = {};
    raw.appleScript["y"] = {};
    raw.appleScript["a"] = {};
    EXPECT_THAT(orderedDesktopIDs(raw), ElementsAre("c", "b", "a", "y", "z"));
}

TEST(OpenWindowsCollector, StoredSessionAddressesStandInForSessionFiles) {
    Raw raw;
    raw.instances = {instance("chromium", 21, 9334)};
    // Two contexts: only session evidence can tell them apart.
    raw.cdp["21"] = {devTools({{4, {"https://home.example/"}}}, "c1"), std::nullopt};
    raw.sessions = std::map<std::string, std::vector<std::string>>{{"/p/Default", {"https://home.example/"}}};
    auto cat = catalog();
    cat.browsers[1].profiles.push_back(profile("Profile 1", "Other", "/p/Profile 1"));
    int reads = 0;
    auto result = assemble(
        raw, cat, {}, nullptr,
        [&](const BrowserProfile&) {
            ++reads;
            return std::set<std::string>{};
        },
        nullptr);
    ASSERT_EQ(result.entries.size(), 1u);
    EXPECT_EQ(result.entries[0].attribution, WindowAttribution::Result::profile("Default"));
    EXPECT_EQ(reads, 0);
}

TEST(OpenWindowsCollector, RawRoundTripsThroughJSON) {
    Raw raw;
    raw.instances = {instance("chromium", 21, 9334, {"--user-data-dir=/d"}, 5)};
    raw.cdp["21"] = {devTools({{4, {"https://home.example/"}}}), std::nullopt};
    raw.cdp["22"] = {std::nullopt, "no DevTools endpoint"};
    raw.appleScript[chrome] = listed({{1, {"https://a.example/"}}});
    const nlohmann::json j = raw;
    EXPECT_FALSE(j.contains("sessions"));
    EXPECT_FALSE(j["cdp"]["22"].contains("listing"));
    EXPECT_EQ(j.get<Raw>(), raw);
}

TEST(OpenWindowsCollector, NoRunningBrowserGivesAnEmptyCollection) {
    auto raw = collect({{"firefox-esr", 1, std::nullopt}, {"gedit", 2, std::nullopt}}, {}, true, nullptr);
    EXPECT_TRUE(raw.instances.empty());
    EXPECT_TRUE(raw.appleScript.empty());
    EXPECT_TRUE(raw.cdp.empty());
    EXPECT_EQ(raw.sessions, (std::map<std::string, std::vector<std::string>>{}));
}

// Two browsers of the user's own, each with its data folder, and one driven by a tool.
TEST(OpenWindowsCollector, ListsRunningChromiumsButNotOneStartedForAutomation) {
    QG_REQUIRE_TOOL(qgtest::HeadlessChromium::program);
    qgtest::HeadlessChromium first({"--ozone-platform=headless"});
    qgtest::HeadlessChromium second({"--ozone-platform=headless"});
    qgtest::HeadlessChromium driven({"--ozone-platform=headless", "--enable-automation"});
    for (auto* browser : {&first, &second, &driven}) ASSERT_TRUE(browser->devToolsPort());

    const std::vector<Running> running{
        {"chromium", first.pid(), 1.0}, {"chromium", second.pid(), 2.0}, {"chromium", driven.pid(), 3.0}};
    auto raw = collect(running, {}, false, nullptr);
    ASSERT_EQ(raw.instances.size(), 3u);
    EXPECT_TRUE(raw.instances[2].launch.isAutomation);
    EXPECT_TRUE(raw.instances[2].port.has_value());  // it has a port, and is still not asked
    std::vector<std::string> asked;
    for (const auto& [pid, result] : raw.cdp) {
        asked.push_back(pid);
        EXPECT_TRUE(result.listing.has_value()) << result.error.value_or("");
    }
    EXPECT_THAT(asked, UnorderedElementsAre(std::to_string(first.pid()), std::to_string(second.pid())));
    EXPECT_TRUE(raw.appleScript.empty());  // no script host here

    // With catalog browsers for the two data folders, each gets its own window.
    BrowserCatalog cat({qgtest::chromiumWithDataFolder("first", first.dataDir()),
                        qgtest::chromiumWithDataFolder("second", second.dataDir()),
                        qgtest::chromiumWithDataFolder("driven", driven.dataDir())});
    auto result = assemble(raw, cat, {}, nullptr, nullptr, desktopEntryOf);
    std::set<std::string> browsers;
    for (const auto& entry : result.entries) {
        browsers.insert(entry.browser);
        ASSERT_TRUE(entry.window.cdp.has_value());
    }
    EXPECT_THAT(browsers, UnorderedElementsAre("first", "second"));
    EXPECT_TRUE(result.issues.empty());
}

// Started through the desktop's launcher script with a fixed DevTools port, Chromium writes
// no "DevToolsActivePort": the port comes from its command line, and its window is listed.
TEST(OpenWindowsCollector, ListsAChromiumStartedWithAFixedPort) {
    QG_REQUIRE_TOOL(qgtest::HeadlessChromium::program);
    qgtest::HeadlessChromium browser({"--ozone-platform=headless"}, qgtest::HeadlessChromium::Port::fixed);
    const auto port = browser.devToolsPort();
    ASSERT_TRUE(port);

    auto raw = collect({{"chromium", browser.pid(), 1.0}}, {}, false, nullptr);
    ASSERT_EQ(raw.instances.size(), 1u);
    EXPECT_EQ(raw.instances[0].port, port);
    EXPECT_TRUE(raw.instances[0].portVerified());
    const auto listed = raw.cdp.find(std::to_string(browser.pid()));
    ASSERT_NE(listed, raw.cdp.end());
    ASSERT_TRUE(listed->second.listing.has_value()) << listed->second.error.value_or("");

    auto result = assemble(raw, BrowserCatalog({qgtest::chromiumWithDataFolder("mine", browser.dataDir())}), {},
                           nullptr, nullptr, desktopEntryOf);
    ASSERT_EQ(result.entries.size(), 1u);
    EXPECT_EQ(result.entries[0].browser, "mine");
    ASSERT_TRUE(result.entries[0].window.cdp.has_value());
    EXPECT_EQ(result.entries[0].window.cdp->port, *port);
    EXPECT_THAT(result.entries[0].window.tabs, testing::Not(testing::IsEmpty()));
    EXPECT_TRUE(result.issues.empty());
}

// A command line rewritten as one blank-joined string, its data folder last and holding a
// blank before a dotted word: the folder is read whole, its port file found and its
// window listed.
TEST(OpenWindowsCollector, ARewrittenCommandLineWithADottedFolderNameIsListed) {
    qgtest::DevToolsServer server([](const nlohmann::json& request) {
        nlohmann::json result = nlohmann::json::object();
        if (request["method"] == "Target.getTargets")
            result["targetInfos"] = {{{"type", "page"}, {"targetId", "T"}, {"url", "https://a.test/"}, {"title", "A"}}};
        else
            result["windowId"] = 3;
        return std::vector<qgtest::DevToolsServer::Frame>{
            {nlohmann::json{{"id", request["id"]}, {"result", result}}.dump()}};
    });
    qgtest::TempDir home("qg-rewritten");
    const auto folder = home.path / "My Config.d" / "chromium";
    std::filesystem::create_directories(folder);
    qgtest::writeFile(folder / "DevToolsActivePort",
                      std::to_string(server.port()) + "\n" + qgtest::DevToolsServer::socketPath + "\n");
    const auto arguments = ProcessArguments::splitCommandLine(
        "/usr/lib/chromium/chromium --remote-debugging-port=0 --user-data-dir=" + folder.string() +
        std::string(4, '\0'));
    ASSERT_TRUE(arguments);
    const std::int32_t me = ::getpid();

    auto raw = collect({{"chromium", me, 1.0, *arguments}}, {}, false, nullptr);
    ASSERT_EQ(raw.instances.size(), 1u);
    EXPECT_EQ(raw.instances[0].launch.userDataDir, folder.string());
    ASSERT_TRUE(raw.cdp.contains(std::to_string(me)));
    ASSERT_TRUE(raw.cdp.at(std::to_string(me)).listing) << raw.cdp.at(std::to_string(me)).error.value_or("");
    auto result = assemble(raw, BrowserCatalog({qgtest::chromiumWithDataFolder("mine", folder.string())}), {}, nullptr,
                           nullptr, desktopEntryOf);
    ASSERT_EQ(result.entries.size(), 1u);
    EXPECT_EQ(result.entries[0].browser, "mine");
    EXPECT_EQ(result.entries[0].window.displayTitle(), "A");
}

// A listing begun before the processes are known: only on a port where one socket
// listens, this user's, at that socket's address; and it stands for an instance's own only
// when that instance was found listening at that very address and port itself and is
// asked at the same browser path.
TEST(OpenWindowsCollector, AnEarlyListingIsBegunOnOwnPortsAndTakenOnlyForTheInstanceOnTheSamePort) {
    constexpr std::uint32_t me = 1000, other = 1001;
    constexpr int port = 9222;
    const std::optional<std::string> path = "/devtools/browser/a";
    using Sockets = std::vector<PortOwner::Socket>;
    const Sockets mine{{"127.0.0.1", me}};
    struct Case {
        const char* name;
        std::optional<Sockets> sockets;
        std::optional<int> instancePort;
        std::optional<std::int32_t> owner;
        std::optional<std::string> instancePath;
        std::vector<std::string> arguments;
        bool begun;
        bool taken;
        std::string instanceAddress = "127.0.0.1";
    };
    const std::vector<Case> cases{
        {"confirmed", mine, port, 7, path, {}, true, true},
        {"on ::1", Sockets{{"::1", me}}, port, 7, path, {}, true, true, "::1"},
        {"the instance at the other address", mine, port, 7, path, {}, true, false, "::1"},
        {"both families, both mine", Sockets{{"127.0.0.1", me}, {"::1", me}}, port, 7, path, {}, false, false},
        {"listener of another user", Sockets{{"127.0.0.1", other}}, port, 7, path, {}, false, false},
        {"one socket another user's", Sockets{{"::1", me}, {"127.0.0.1", other}}, port, 7, path, {}, false, false},
        {"nothing listens", Sockets{}, port, 7, path, {}, false, false},
        {"kernel does not answer", std::nullopt, port, 7, path, {}, false, false},
        {"port owned by another process of ours", mine, port, 8, path, {}, true, false},
        {"owner not found", mine, port, std::nullopt, path, {}, true, false},
        {"stale port: the instance is on another", mine, 9333, 7, path, {}, true, false},
        {"asked at another path", mine, port, 7, "/devtools/browser/b", {}, true, false},
        {"started for automation", mine, port, 7, path, {"--enable-automation"}, true, false},
    };
    for (const auto& c : cases) {
        auto browser = instance("chromium", 7, c.instancePort, c.arguments);
        browser.portOwner = c.owner;
        browser.portAddress = c.instanceAddress;
        const auto address = earlyAddress(c.sockets, me);
        EXPECT_EQ(address.has_value(), c.begun) << c.name;
        if (address) {
            EXPECT_EQ(*address, c.sockets->front().address) << c.name;
        }
        EXPECT_EQ(address && takesEarly(browser, c.instancePath, {*address, port}, path), c.taken) << c.name;
    }
}

// Another program holds 127.0.0.1 at the browser's port and the browser (this process's
// endpoint) listens on ::1 at it: the instance is found on ::1 and listed there; the
// other program is never connected to.
TEST(OpenWindowsCollector, ABrowserIsListedAtItsOwnAddressNotWhereAnotherProgramListens) {
    const qgtest::OtherListener other;
    const int port = other.port();
    ASSERT_NE(port, 0);
    qgtest::DevToolsServer browser(qgtest::DevToolsServer::answeringAll(), std::nullopt, {"::1", port});
    const std::int32_t me = ::getpid();
    const std::vector<std::string> arguments{"/opt/browser", "--remote-debugging-port=" + std::to_string(port)};

    auto raw = collect({{"chromium", me, 1.0, arguments}}, {}, false, nullptr);
    ASSERT_EQ(raw.instances.size(), 1u);
    EXPECT_EQ(raw.instances[0].portOwner, me);
    EXPECT_EQ(raw.instances[0].portAddress, "::1");
    ASSERT_TRUE(raw.cdp.contains(std::to_string(me)));
    EXPECT_TRUE(raw.cdp.at(std::to_string(me)).listing.has_value())
        << raw.cdp.at(std::to_string(me)).error.value_or("");
    EXPECT_EQ(browser.received().size(), 1u);  // Target.getTargets
    EXPECT_FALSE(other.connected()) << other.connections();

    // The other program's own process is a browser too: it is asked where it listens.
    auto its = collect({{"chromium", other.pid(), 1.0, arguments}}, {}, false, nullptr);
    EXPECT_EQ(its.instances[0].portAddress, "127.0.0.1");
    EXPECT_TRUE(qgtest::waitUntil([&] { return other.connected(); }));
    EXPECT_EQ(browser.received().size(), 1u);
}

// Over a DevTools endpoint of this process on the port a default data folder names: the
// listing begun early is the one a verified instance gets (no second conversation); an
// instance the port is not verified for is asked as before, or not at all; every listing
// has ended once the early listings are gone.
TEST(OpenWindowsCollector, AnEarlyListingIsUsedOnceVerifiedAndWaitedForOtherwise) {
    qgtest::DevToolsServer server(qgtest::DevToolsServer::answeringAll());
    qgtest::TempDir folder("qg-early");
    qgtest::writeFile(folder / "DevToolsActivePort",
                      std::to_string(server.port()) + "\n" + qgtest::DevToolsServer::socketPath + "\n");
    const DataDirOf dataDir = [&](std::string_view desktopID) {
        return desktopID == "chromium" ? std::optional<std::string>(folder.path.string()) : std::nullopt;
    };
    // The folder names this process as its browser, which it is.
    std::filesystem::create_symlink("host-" + std::to_string(::getpid()), folder / "SingletonLock");
    const IsBrowser isBrowser = [](std::int32_t pid, std::string_view) { return pid == ::getpid(); };
    auto conversations = [&] {
        auto paths = server.paths();
        return std::count(paths.begin(), paths.end(), qgtest::DevToolsServer::socketPath);
    };
    const std::int32_t me = ::getpid();
    auto onPort = [&](std::optional<std::int32_t> owner) {
        auto browser = instance("chromium", me, server.port());
        browser.portOwner = owner;
        if (!owner) browser.portAddress.reset();
        return browser;
    };

    {
        // Not a Chromium, or a folder without a port file: nothing is begun.
        EXPECT_TRUE(EarlyListings({"firefox-esr", "gedit"}, dataDir, isBrowser).ports().empty());
        const EarlyListings early({"chromium", "firefox-esr"}, dataDir, isBrowser);
        ASSERT_EQ(early.ports(), std::vector<int>{server.port()});
        auto raw = collectInstances({onPort(me)}, {}, false, dataDir, &early);
        ASSERT_TRUE(raw.cdp.contains(std::to_string(me)));
        EXPECT_TRUE(raw.cdp.at(std::to_string(me)).listing.has_value())
            << raw.cdp.at(std::to_string(me)).error.value_or("");
    }
    EXPECT_EQ(conversations(), 1);

    {
        const EarlyListings early({"chromium"}, dataDir, isBrowser);
        // Another process listens on the port: not asked, the early listing is dropped.
        EXPECT_TRUE(collectInstances({onPort(me + 1)}, {}, false, dataDir, &early).cdp.empty());
        // Its listener unknown (a stale port file, the port another user's): not asked either.
        EXPECT_TRUE(collectInstances({onPort(std::nullopt)}, {}, false, dataDir, &early).cdp.empty());
    }
    EXPECT_EQ(conversations(), 2);
    EXPECT_TRUE(qgtest::waitUntil([&] { return server.conversationsEnded(); }));
}

// A port file left by a browser that is gone, its port now held by another program of
// this user: before the listener is known to be the folder's browser nothing is sent to
// it, not even the browser path; the panel's collection does not ask it either.
TEST(OpenWindowsCollector, AStalePortFileSendsNothingToAnotherProgramOfTheUser) {
    const qgtest::OtherListener other;
    ASSERT_NE(other.port(), 0);
    qgtest::TempDir folder("qg-stale");
    qgtest::writeFile(folder / "DevToolsActivePort", std::to_string(other.port()) + "\n/devtools/browser/gone\n");
    const DataDirOf dataDir = [&](std::string_view) { return std::optional<std::string>(folder.path.string()); };
    const IsBrowser anyProcess = [](std::int32_t, std::string_view) { return true; };
    const IsBrowser noBrowser = [](std::int32_t, std::string_view) { return false; };
    const auto lock = folder / "SingletonLock";

    struct Case {
        const char* name;
        std::optional<std::int32_t> lockedBy;  // the process the folder's lock names
        IsBrowser isBrowser;
    } cases[] = {
        {"no lock (the browser quit)", std::nullopt, anyProcess},
        {"the lock names a process that is not the listener", ::getpid(), anyProcess},
        {"the listener is named but is no browser", other.pid(), noBrowser},
        {"no way to tell a browser", other.pid(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(lock);
        if (c.lockedBy) std::filesystem::create_symlink("host-" + std::to_string(*c.lockedBy), lock);
        EXPECT_EQ(lockHolder(folder.path.string()), c.lockedBy);
        EXPECT_TRUE(EarlyListings({"chromium"}, dataDir, c.isBrowser).ports().empty());
    }
    // Found running with that port in its data folder, a browser process that does not hold
    // the port is not asked either.
    const std::vector<std::string> arguments{"/opt/browser", "--user-data-dir=" + folder.path.string()};
    auto raw = collect({{"chromium", ::getpid(), 1.0, arguments}}, {}, false, dataDir);
    ASSERT_EQ(raw.instances.size(), 1u);
    EXPECT_EQ(raw.instances[0].port, other.port());
    EXPECT_TRUE(raw.cdp.empty());
    EXPECT_FALSE(other.connected()) << other.connections();
}
