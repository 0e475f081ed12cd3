#include "app/Picker/OpenWindowsLoader.hpp"

#include "Context/DesktopIndex.hpp"
#include "Context/ProcessTree.hpp"
#include "support/CatalogTestSupport.hpp"
#include "support/HeadlessChromium.hpp"
#include "support/RequireTool.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

using namespace qg;

namespace {

// The processes of a process group: a browser and its helpers.
std::vector<pid_t> group(pid_t leader) {
    std::vector<pid_t> members;
    for (pid_t pid : ProcessTree::all())
        if (getpgid(pid) == leader) members.push_back(pid);
    return members;
}

}  // namespace

// The open-windows panel's listing with the desktop's Chromium, started through its
// launcher script with a fixed DevTools port: the browser process is listed, its helpers
// are not (Chromium rewrites their command lines as one string), and its window is
// listed with no remedy offered for a port it already has.
TEST(OpenWindowsLoader, ListsARunningChromiumOnceWithItsWindow) {
    QG_REQUIRE_TOOL(qgtest::HeadlessChromium::program);
    qgtest::HeadlessChromium browser({"--ozone-platform=headless"}, qgtest::HeadlessChromium::Port::fixed);
    const auto port = browser.devToolsPort();
    ASSERT_TRUE(port);
    ASSERT_TRUE(qgtest::waitUntil([&] { return group(browser.pid()).size() > 1; }));

    std::vector<OpenWindowsCollector::Running> running;
    for (const auto& app : OpenWindowsLoader::runningApps())
        if (getpgid(app.pid) == browser.pid()) running.push_back(app);
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].pid, browser.pid());
    EXPECT_EQ(running[0].desktopID, "chromium");

    auto result =
        OpenWindowsLoader::load(BrowserCatalog({qgtest::chromiumWithDataFolder("mine", browser.dataDir())}), running);
    ASSERT_EQ(result.groups.size(), 1u);
    EXPECT_EQ(result.groups[0].browser, "mine");
    ASSERT_EQ(result.groups[0].entries.size(), 1u);
    ASSERT_TRUE(result.groups[0].entries[0].window.cdp.has_value());
    EXPECT_EQ(result.groups[0].entries[0].window.cdp->port, *port);
    EXPECT_TRUE(result.issues.empty());
}

// A browser's desktop entry may name its program by a link under another name (as the
// desktop's alternatives do): the process runs the link's target and is still found by it,
// also when most processes are passed over by their executable's name alone.
TEST(OpenWindowsLoader, FindsABrowserRunByALinkUnderAnotherName) {
    qgtest::TempDir folder;
    const auto target = std::filesystem::canonical("/bin/sleep");
    std::filesystem::create_directories(folder / "bin");
    std::filesystem::create_symlink(target, folder / "bin/web-browser");
    folder.write("applications/chromium.desktop", "[Desktop Entry]\nType=Application\nName=Chromium\nExec=" +
                                                      (folder / "bin/web-browser").string() + " %U\n");
    const DesktopIndex index = DesktopIndex::load({folder / "applications"});
    const pid_t pid = qgtest::spawnInOwnGroup({target.string(), "30"}, {});
    ASSERT_GT(pid, 0);
    std::vector<OpenWindowsCollector::Running> running;
    const bool found = qgtest::waitUntil([&] {
        running.clear();
        for (const auto& app : OpenWindowsLoader::runningApps(index))
            if (app.pid == pid) running.push_back(app);
        return !running.empty();
    });
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(running[0].desktopID, "chromium");
}

// A window of a process on another display (or on none) is marked with it, and the
// windows on this display come first; this process's own display is no other.
TEST(OpenWindowsLoader, WindowsOnAnotherDisplayAreMarkedAndListedLast) {
    using R = WindowAttribution::Result;
    auto entry = [](std::int32_t pid) {
        OpenWindows::Window window("chromium", pid, "w", false, {}, 0, 0);
        window.cdp = CDP::WindowRef{9222, pid, pid, "t", std::nullopt};
        return OpenWindows::Entry{window, "chromium", R::unknown(), pid};
    };
    OpenWindowsModel::Result result;
    result.groups = OpenWindows::groups({entry(1), entry(2), entry(3)}, BrowserCatalog(std::vector<CatalogBrowser>{}));
    OpenWindowsLoader::markDisplays(result, [](pid_t pid) -> std::optional<std::string> {
        if (pid == 1) return ":1";
        if (pid == 3) return "";
        return std::nullopt;
    });
    ASSERT_EQ(result.groups.size(), 3u);
    EXPECT_EQ(result.groups[0].entries[0].display, std::nullopt);
    EXPECT_EQ(result.groups[1].entries[0].display, ":1");
    EXPECT_EQ(result.groups[2].entries[0].display, "");
    EXPECT_EQ(OpenWindowsLoader::displayOf(::getpid()), std::nullopt);
}

// The display a process's environment names. Chromium, once it has rewritten its command
// line, leaves its environment block all null characters: that names no display, and
// the process's windows tell; a process with none here is on another display, which one
// unknown.
TEST(OpenWindowsLoader, TellsTheDisplayOfAProcessFromItsEnvironmentOrItsWindows) {
    using namespace std::string_literals;
    const std::string cleared(2664, '\0');
    const auto here = [] { return std::optional<bool>(true); };
    const auto elsewhere = [] { return std::optional<bool>(false); };
    const auto untold = [] { return std::optional<bool>(); };
    struct Case {
        std::string environment, ownX11, ownWayland;
        std::function<std::optional<bool>()> windowHere;
        std::optional<std::string> display;
    };
    const std::vector<Case> cases{
        {"HOME=/h\0DISPLAY=:0\0"s, ":0", "", elsewhere, std::nullopt},
        {"DISPLAY=:1\0"s, ":0", "", here, ":1"},
        {"HOME=/h\0"s, ":0", "", here, ""},
        {"DISPLAY=:0\0WAYLAND_DISPLAY=wayland-1\0"s, ":0", "wayland-0", untold, "wayland-1"},
        {cleared, ":0", "", here, std::nullopt},
        {cleared, ":0", "", untold, std::nullopt},
        {"", ":0", "", untold, std::nullopt},
        {cleared, ":0", "", elsewhere, std::string(OpenWindowsLoader::unknownDisplay)},
        // A command line written anew that runs on into the block is no variable.
        {"--user-data-dir=/d\0--remote-debugging-port=0\0"s + cleared, ":0", "", here, std::nullopt},
        // Windows by process are read on an X11 session only.
        {cleared, ":0", "wayland-0", elsewhere, std::nullopt},
        // One X11 display, named with or without its screen or the local host's name.
        {"DISPLAY=:244.0\0"s, ":244", "", untold, std::nullopt},
        {"DISPLAY=:244\0"s, "unix:244.0", "", untold, std::nullopt},
        {"DISPLAY=:244.1\0"s, ":244", "", untold, ":244.1"},
        {"DISPLAY=:2440\0"s, ":244", "", untold, ":2440"},
        {"DISPLAY=otherhost:244\0"s, ":244", "", untold, "otherhost:244"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OpenWindowsLoader::displayIn(c.environment, c.ownX11, c.ownWayland, c.windowHere), c.display)
            << c.environment.substr(0, 40) << " on " << c.ownX11 << "/" << c.ownWayland;
}
