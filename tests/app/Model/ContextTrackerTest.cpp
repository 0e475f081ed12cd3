#include "FakeWorkspace.hpp"
#include "app/Model/ContextTracker.hpp"

#include <gtest/gtest.h>

using namespace qg;
using qgtest::FakeWorkspace;

namespace {
// Browsers by desktop id; the "work" Chromium is a separate instance told apart by its process.
ContextTracker::BrowserIdentity catalogOf(pid_t workChromium) {
    return [workChromium](pid_t pid, const std::string& id) -> std::optional<std::string> {
        if (id == "chromium") return pid == workChromium ? "chromium-work" : "chromium";
        if (id == "firefox-esr") return id;
        return std::nullopt;
    };
}
}  // namespace

TEST(ContextTracker, RemembersTheLastBrowserBroughtToTheFront) {
    FakeWorkspace desktop;
    desktop.front = RunningApp{10, "firefox-esr"};
    ContextTracker tracker(desktop);
    tracker.setBrowserIdentity(catalogOf(30));
    tracker.start();
    tracker.start();  // a second start changes nothing
    EXPECT_TRUE(desktop.watching);
    EXPECT_EQ(tracker.lastUsedBrowser(), "firefox-esr");  // the front browser at start counts

    desktop.activate({20, "org.gnome.Terminal"});
    desktop.activate({21, std::nullopt});
    EXPECT_EQ(tracker.lastUsedBrowser(), "firefox-esr");
    desktop.activate({30, "chromium"});
    EXPECT_EQ(tracker.lastUsedBrowser(), "chromium-work");
    desktop.activate({31, "chromium"});
    EXPECT_EQ(tracker.lastUsedBrowser(), "chromium");

    // A new catalog that no longer knows a browser keeps the remembered one.
    tracker.setBrowserIdentity([](pid_t, const std::string&) { return std::nullopt; });
    desktop.activate({10, "firefox-esr"});
    EXPECT_EQ(tracker.lastUsedBrowser(), "chromium");
}

TEST(ContextTracker, SnapshotsTheContextOfNow) {
    FakeWorkspace desktop;
    ContextTracker tracker(desktop);
    tracker.setBrowserIdentity(catalogOf(0));
    desktop.installed = {"us.zoom.Zoom", "org.gnome.Terminal", "com.spotify.Client"};
    desktop.locked = true;
    desktop.front = RunningApp{20, "org.gnome.Terminal"};
    tracker.start();
    desktop.activate({31, "chromium"});
    desktop.activate({20, "org.gnome.Terminal"});

    auto before = std::chrono::system_clock::now();
    RoutingContext context = tracker.snapshot();
    EXPECT_EQ(context.frontmostBrowser, std::nullopt);
    EXPECT_EQ(context.lastUsedBrowser, "chromium");
    EXPECT_TRUE(context.activeNetworks.empty());
    EXPECT_GE(context.now, before);
    // Only the app-link applications, by the desktop ids the app-link stage matches.
    EXPECT_EQ(context.installedApps, (std::set<std::string>{"com.spotify.Client", "us.zoom.Zoom"}));
    // The screen is asked about where a decision needs it, once for the link and its copies.
    EXPECT_EQ(desktop.lockQueries, 0);
    const RoutingContext copy = context;
    EXPECT_TRUE(copy.screen.isLocked());
    desktop.locked = false;
    EXPECT_TRUE(context.screen.isLocked());
    EXPECT_EQ(desktop.lockQueries, 1);

    desktop.front = RunningApp{10, "firefox-esr"};
    context = tracker.snapshot();
    EXPECT_EQ(context.frontmostBrowser, "firefox-esr");
    EXPECT_FALSE(context.screen.isLocked());
}

TEST(ContextTracker, SourceWindowTitle) {
    FakeWorkspace desktop;
    desktop.titles = {{0, "never asked"}, {-1, "never asked"}, {42, "Inbox"}};
    desktop.applicationTitles = {{"org.example.Chat", "Mail - Inbox - Acme"}};
    EXPECT_EQ(SourceWindow::title(desktop, {-1, std::nullopt}), std::nullopt);
    EXPECT_EQ(desktop.titleQueries, 0);
    // A window known by its application alone (a Wayland toplevel) is asked for by it.
    EXPECT_EQ(SourceWindow::title(desktop, {0, "org.example.Chat"}), "Mail - Inbox - Acme");
    EXPECT_EQ(SourceWindow::title(desktop, {42, "org.example.Chat"}), "Inbox");
    EXPECT_EQ(SourceWindow::title(desktop, {43, std::nullopt}), std::nullopt);
}

TEST(ContextTracker, TheSnapshotTellsWhichProfilesOfTheFrontBrowserRun) {
    FakeWorkspace desktop;
    ContextTracker tracker(desktop);
    std::vector<std::pair<pid_t, std::string>> asked;
    tracker.setBrowserIdentity(catalogOf(0), [&asked](pid_t pid, const std::string& browser) {
        asked.emplace_back(pid, browser);
        return std::optional<std::set<std::string>>({"work"});
    });
    tracker.start();
    desktop.front = RunningApp{10, "firefox-esr"};
    EXPECT_EQ(tracker.snapshot().runningProfiles, (std::set<std::string>{"work"}));
    desktop.front = RunningApp{20, "org.gnome.Terminal"};
    EXPECT_EQ(tracker.snapshot().runningProfiles, std::nullopt);
    EXPECT_EQ(asked, (std::vector<std::pair<pid_t, std::string>>{{10, "firefox-esr"}}));
}
