#include "Catalog/BrowserCatalog.hpp"
#include "Catalog/DesktopEntry.hpp"
#include "Launch/LaunchCommand.hpp"
#include "support/CatalogTestSupport.hpp"
#include "support/Files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace qg;
using ::testing::HasSubstr;
using ::testing::Not;
using Args = std::vector<std::string>;
using Warnings = std::vector<std::string>;

namespace {

const std::string U = "https://example.org/a?b=1#c";
const URL theLink = *URL::parse(U);

BrowserProfile profile(const std::string& id) { return qgtest::profile(id, id + " name", "/profiles/" + id); }

CatalogBrowser browser(std::string id, std::string name, BrowserFamily family, std::string appPath,
                       const std::vector<std::string>& profiles = {}) {
    auto b = qgtest::browser(std::move(id), std::move(name), family, std::move(appPath));
    for (const auto& p : profiles) b.profiles.push_back(profile(p));
    return b;
}

const std::string chromeApp = "/Applications/Google Chrome.app";
const std::string firefoxApp = "/Applications/Firefox.app";
const std::string safariApp = "/Applications/Safari.app";

// A macOS catalog: Chrome with two profiles, Firefox with one, Safari without,
// Brave without profiles, a custom Chromium with its own data folder.
BrowserCatalog macCatalog() {
    auto custom = browser("chrome-sandbox", "Sandbox Chrome", BrowserFamily::chromium, "/opt/Sandbox.app");
    custom.definition.explicitUserDataDir = true;
    custom.definition.dataDir = "/data/sandbox";
    auto noData = browser("no-data", "No Data", BrowserFamily::chromium, "/opt/NoData.app");
    noData.definition.explicitUserDataDir = true;
    return BrowserCatalog({
        browser("com.google.Chrome", "Google Chrome", BrowserFamily::chromium, chromeApp, {"Default", "Profile 1"}),
        browser("org.mozilla.firefox", "Firefox", BrowserFamily::firefox, firefoxApp, {"work"}),
        browser("com.apple.Safari", "Safari", BrowserFamily::safari, safariApp),
        browser("com.brave.Browser", "Brave", BrowserFamily::chromium, "/Applications/Brave Browser.app"),
        custom,
        noData,
    });
}

BrowserTarget target(std::string browser, std::optional<std::string> profile = std::nullopt,
                     std::optional<std::string> container = std::nullopt, bool privateMode = false) {
    return {std::move(browser), std::move(profile), std::move(container), privateMode};
}

LaunchPlan openPlan(Args arguments, Warnings warnings = {}) {
    return {"/usr/bin/open", std::move(arguments), std::move(warnings), {}, std::nullopt};
}

const OpenOptions newTab{OpenIn::newTab, false};
const OpenOptions newWindow{OpenIn::newWindow, false};
const OpenOptions currentTab{OpenIn::currentTab, false};

const std::string containerWarning = "Firefox containers need the companion extension; opening without container";

std::optional<LaunchError> planError(const RouteTarget& route, const URL& url, LaunchPlatform platform,
                                     const OpenOptions& options = newTab) {
    try {
        LaunchCommand::plan(route, url, macCatalog(), options, platform);
    } catch (const LaunchError& error) {
        return error;
    }
    return std::nullopt;
}

}  // namespace

TEST(LaunchCommand, MacPlansByFamily) {
    const auto catalog = macCatalog();
    struct Case {
        const char* name;
        RouteTarget route;
        OpenOptions options;
        LaunchPlan expected;
    };
    const Case cases[] = {
        {"chromium: profile, private, new window, background",
         RouteTarget::open(target("com.google.Chrome", "Profile 1", std::nullopt, true)),
         {OpenIn::newWindow, true},
         openPlan(
             {"-g", "-na", chromeApp, "--args", "--profile-directory=Profile 1", "--incognito", "--new-window", U})},
        {"chromium: browser level, new tab", RouteTarget::open(target("com.google.Chrome")), newTab,
         openPlan({"-na", chromeApp, "--args", U})},
        {"chromium: own data folder before the profile", RouteTarget::open(target("chrome-sandbox")), newTab,
         openPlan({"-na", "/opt/Sandbox.app", "--args", "--user-data-dir=/data/sandbox", U})},
        {"chromium: own data folder named but missing", RouteTarget::open(target("no-data")), newTab,
         openPlan({"-na", "/opt/NoData.app", "--args", U})},
        {"firefox: profile and container", RouteTarget::open(target("org.mozilla.firefox", "work", "2")), newTab,
         openPlan({"-na", firefoxApp, "--args", "-P", "work", "--new-tab", U}, {containerWarning})},
        {"firefox: container without profile", RouteTarget::open(target("org.mozilla.firefox", std::nullopt, "2")),
         newTab, openPlan({"-na", firefoxApp, "--args", "--new-tab", U}, {containerWarning})},
        {"firefox: private wins over new window",
         RouteTarget::open(target("org.mozilla.firefox", std::nullopt, std::nullopt, true)), newWindow,
         openPlan({"-na", firefoxApp, "--args", "--private-window", U})},
        {"firefox: new window", RouteTarget::open(target("org.mozilla.firefox")), newWindow,
         openPlan({"-na", firefoxApp, "--args", "--new-window", U})},
        {"safari: private, new window", RouteTarget::open(target("com.apple.Safari", std::nullopt, std::nullopt, true)),
         newWindow,
         openPlan({"-a", safariApp, U}, {"private mode is not supported for Safari",
                                         "new window is not supported for Safari (its own setting decides)"})},
        {"application in the background",
         RouteTarget::openInApp("us.zoom.xos"),
         {OpenIn::newWindow, true},
         openPlan({"-g", "-b", "us.zoom.xos", U})},
        {"application, current tab asked", RouteTarget::openInApp("us.zoom.xos"), currentTab,
         openPlan({"-b", "us.zoom.xos", U})},
        {"translated link: the carried link is opened",
         RouteTarget::openLink(*URL::parse("zoommtg://zoom.us/join?confno=1"), "us.zoom.xos"), newTab,
         openPlan({"-b", "us.zoom.xos", "zoommtg://zoom.us/join?confno=1"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LaunchCommand::plan(c.route, theLink, catalog, c.options, LaunchPlatform::macOS), c.expected);
    }
    EXPECT_EQ(LaunchCommand::plan(RouteTarget::ignore(), theLink, catalog, newTab, LaunchPlatform::macOS),
              std::nullopt);
    EXPECT_EQ(LaunchCommand::plan(RouteTarget::ignore(), theLink, catalog, newTab, LaunchPlatform::linux),
              std::nullopt);
}

TEST(LaunchCommand, MacPlansWithoutALink) {
    const auto catalog = macCatalog();
    struct Case {
        const char* name;
        BrowserTarget target;
        OpenOptions options;
        LaunchPlan expected;
    };
    const Case cases[] = {
        {"firefox without flags", target("org.mozilla.firefox"), newWindow, openPlan({"-a", firefoxApp})},
        {"firefox profile, private", target("org.mozilla.firefox", "work", "1", true), newTab,
         openPlan({"-na", firefoxApp, "--args", "-P", "work", "--private-window"})},
        {"chromium profile, new window, background ignored",
         target("com.google.Chrome", "Default"),
         {OpenIn::newWindow, true},
         openPlan({"-na", chromeApp, "--args", "--profile-directory=Default", "--new-window"})},
        {"chromium, current tab is a new tab", target("com.google.Chrome"), currentTab, openPlan({"-a", chromeApp})},
        {"safari private, no new-window warning", target("com.apple.Safari", std::nullopt, std::nullopt, true),
         newWindow, openPlan({"-a", safariApp}, {"private mode is not supported for Safari"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LaunchCommand::planWithoutURL(c.target, catalog, c.options, LaunchPlatform::macOS), c.expected);
    }
}

TEST(LaunchCommand, UnknownBrowsersAndProfiles) {
    for (auto platform : LaunchPlatforms::all) {
        SCOPED_TRACE(LaunchPlatforms::text(platform));
        EXPECT_EQ(planError(RouteTarget::open(target("org.example.gone")), theLink, platform),
                  LaunchError::unknownBrowser("org.example.gone"));
        auto error = planError(RouteTarget::open(target("com.google.Chrome", "default")), theLink, platform);
        EXPECT_EQ(error, LaunchError::unknownProfile("com.google.Chrome", "default"));
        if (error) {
            EXPECT_STREQ(error->what(), "unknown profile default for com.google.Chrome");
        }
        EXPECT_THROW(LaunchCommand::planWithoutURL(target("x"), macCatalog(), newTab, platform), LaunchError);
    }
    // Containers play no part in the lookup.
    EXPECT_NO_THROW(LaunchCommand::resolve(target("org.mozilla.firefox", "work", "no-such-container"), macCatalog()));
}

TEST(LaunchCommand, NothingThatReadsAsAnOptionIsPassedAsLinkOrApplication) {
    const URL option = *URL::parse("--new-window");
    struct Case {
        RouteTarget route;
        const URL& url;
        OpenOptions options;
        const char* refused;
    };
    const Case cases[] = {
        {RouteTarget::open(target("com.google.Chrome")), option, newTab, "--new-window"},
        {RouteTarget::open(target("com.apple.Safari")), option, currentTab, "--new-window"},
        {RouteTarget::openInApp("us.zoom.xos"), option, newTab, "--new-window"},
        {RouteTarget::openInApp("-a"), theLink, newTab, "-a"},
        {RouteTarget::openLink(*URL::parse("-P"), "us.zoom.xos"), theLink, newTab, "-P"},
    };
    for (auto platform : LaunchPlatforms::all)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(LaunchPlatforms::text(platform)) + " " + c.refused);
            EXPECT_EQ(planError(c.route, c.url, platform, c.options), LaunchError::unsafeArgument(c.refused));
        }
}

TEST(CurrentTab, Support) {
    using Reason = CurrentTabSupport::Reason;
    auto catalog = macCatalog();
    // A custom entry that runs the discovered Chrome application.
    catalog.browsers.push_back(browser("my-chrome", "My Chrome", BrowserFamily::chromium, chromeApp));
    struct Case {
        BrowserTarget target;
        LaunchPlatform platform;
        bool profileWindows;
        CurrentTabSupport expected;
    };
    const auto unavailable = CurrentTabSupport::unavailable;
    const Case cases[] = {
        {target("com.apple.Safari"), LaunchPlatform::macOS, false, CurrentTabSupport::available()},
        {target("com.brave.Browser"), LaunchPlatform::macOS, false, CurrentTabSupport::available()},
        {target("com.brave.Browser", {}, {}, true), LaunchPlatform::macOS, true, unavailable(Reason::privateWindow)},
        {target("com.apple.Safari"), LaunchPlatform::linux, true, unavailable(Reason::notScriptable)},
        {target("org.mozilla.firefox"), LaunchPlatform::macOS, true, unavailable(Reason::notScriptable)},
        {target("org.example.gone"), LaunchPlatform::macOS, true, unavailable(Reason::notScriptable)},
        {target("com.google.Chrome"), LaunchPlatform::macOS, true, unavailable(Reason::separateInstance)},
        {target("my-chrome"), LaunchPlatform::macOS, true, unavailable(Reason::separateInstance)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.browser);
        EXPECT_EQ(LaunchCommand::currentTabSupport(c.target, catalog, c.platform, c.profileWindows), c.expected);
    }
    // Two profiles: only a Chromium browser whose profile windows can be looked up.
    auto plain = macCatalog();
    EXPECT_TRUE(LaunchCommand::currentTabSupport(target("com.google.Chrome"), plain, LaunchPlatform::macOS, true)
                    .isAvailable());
    EXPECT_EQ(LaunchCommand::currentTabSupport(target("com.google.Chrome"), plain, LaunchPlatform::macOS, false),
              unavailable(Reason::severalProfiles));
}

TEST(CurrentTab, Plans) {
    const auto catalog = macCatalog();
    auto currentTabPlan = [&](const BrowserTarget& t, OpenOptions options,
                              LaunchCommand::ProfileWindowLookup lookup = {}) {
        options.openIn = OpenIn::currentTab;
        return *LaunchCommand::plan(RouteTarget::open(t), theLink, catalog, options, LaunchPlatform::macOS, lookup);
    };
    auto newTabPlan = [&](const BrowserTarget& t, bool background = false) {
        return *LaunchCommand::plan(RouteTarget::open(t), theLink, catalog, {OpenIn::newTab, background},
                                    LaunchPlatform::macOS);
    };
    auto withWarning = [](LaunchPlan plan, std::string warning) {
        plan.warnings.push_back(std::move(warning));
        return plan;
    };
    auto scriptPlan = [&](const std::string& desktopID, const std::string& property, bool background,
                          std::optional<std::string> window, LaunchPlan fallback) {
        LaunchPlan plan{"/usr/bin/osascript",
                        {},
                        fallback.warnings,
                        {fallback},
                        "current tab could not be used, opened in a new tab"};
        for (const auto& line : LaunchCommand::currentTabScript(desktopID, property, background, window)) {
            plan.arguments.push_back("-e");
            plan.arguments.push_back(line);
        }
        plan.arguments.push_back(U);
        return plan;
    };

    // Safari in the foreground: ten "-e" pairs, the theLink last, never inside the script.
    auto safari = currentTabPlan(target("com.apple.Safari"), {});
    EXPECT_EQ(safari, scriptPlan("com.apple.Safari", "current tab", false, std::nullopt,
                                 newTabPlan(target("com.apple.Safari"))));
    EXPECT_EQ(std::count(safari.arguments.begin(), safari.arguments.end(), "-e"), 10);
    EXPECT_EQ(safari.arguments.back(), U);
    // In the background the fallback is a background new tab too.
    EXPECT_EQ(currentTabPlan(target("com.brave.Browser"), {OpenIn::currentTab, true}),
              scriptPlan("com.brave.Browser", "active tab", true, std::nullopt,
                         newTabPlan(target("com.brave.Browser"), true)));

    // Private windows get the new-tab plan without a word.
    auto privateChrome = target("com.google.Chrome", "Default", std::nullopt, true);
    EXPECT_EQ(currentTabPlan(privateChrome, {}, [](const BrowserTarget&) { return "1"; }), newTabPlan(privateChrome));
    EXPECT_EQ(
        currentTabPlan(target("org.mozilla.firefox"), {}),
        withWarning(newTabPlan(target("org.mozilla.firefox")),
                    "current tab is not available for Firefox (no AppleScript support for tabs): opened in a new tab"));

    // Two profiles: the profile's front window is addressed when the lookup names one.
    auto work = target("com.google.Chrome", "Profile 1");
    std::optional<BrowserTarget> asked;
    auto answer = [&](std::optional<std::string> id) {
        return [&asked, id](const BrowserTarget& t) {
            asked = t;
            return id;
        };
    };
    EXPECT_EQ(currentTabPlan(work, {}, answer("4711")),
              scriptPlan("com.google.Chrome", "active tab", false, "4711", newTabPlan(work)));
    EXPECT_EQ(asked, work);
    for (auto bad : {std::optional<std::string>("47a1"), std::optional<std::string>("1234567890123"),
                     std::optional<std::string>()}) {
        SCOPED_TRACE(bad.value_or("(none)"));
        EXPECT_EQ(currentTabPlan(work, {}, answer(bad)),
                  withWarning(newTabPlan(work), "no open window of this profile: opened in a new tab"));
    }
    EXPECT_EQ(currentTabPlan(work, {}),
              withWarning(newTabPlan(work),
                          "current tab is not available for Google Chrome (several profiles, the "
                          "front window may belong to another one): opened in a new tab"));

    // Quotes and backslashes in the theLink need nothing: it is an argument of its own.
    const URL odd = *URL::parse("https://example.org/\"x\\y%22");
    auto plan = *LaunchCommand::plan(RouteTarget::open(target("com.apple.Safari")), odd, catalog, currentTab,
                                     LaunchPlatform::macOS);
    EXPECT_EQ(plan.arguments.back(), odd.absoluteString());
    for (std::size_t i = 0; i + 1 < plan.arguments.size(); ++i)
        EXPECT_THAT(plan.arguments[i], Not(HasSubstr("example.org")));
}

namespace {

DesktopEntry entry(const std::string& id, const std::string& text) {
    auto parsed = DesktopEntry::parse(text, id, "/apps/" + id + ".desktop");
    EXPECT_TRUE(parsed) << id;
    return *parsed;
}

// Discovered from real desktop entries (Debian's chromium and firefox-esr, a
// Flathub Firefox line, an unknown reader), profiles added by hand.
BrowserCatalog linuxCatalog() {
    const auto apps = std::filesystem::path(QG_FIXTURES) / "Catalog" / "applications";
    std::vector<DesktopEntry> entries{
        entry("chromium", qgtest::readFile(apps / "chromium.desktop")),
        entry("firefox-esr", qgtest::readFile(apps / "firefox-esr.desktop")),
        entry("org.mozilla.firefox",
              "[Desktop Entry]\nType=Application\nName=Firefox\nMimeType=x-scheme-handler/https;\n"
              "Exec=/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=firefox --file-forwarding "
              "org.mozilla.firefox @@u %u @@\n"),
        entry("reader", "[Desktop Entry]\nName=Reader\nExec=reader --private-flag %U\n"),
    };
    auto catalog = BrowserCatalog::discover(
        entries, {}, BrowserHomes("/nonexistent-home"), "/usr/bin",
        [](const std::string& path) { return path == "/usr/bin/reader"; }, false);
    for (auto& b : catalog.browsers) {
        if (b.definition.family == BrowserFamily::firefox) {
            // "old" is listed only by the profiles root this Firefox does not read.
            auto old = profile("old");
            old.path = "/home/u/.config/mozilla/firefox/x1.old";
            old.openByPath = true;
            b.profiles = {profile("work"), old};
        }
        if (b.definition.family == BrowserFamily::chromium) b.profiles = {profile("Default"), profile("Profile 1")};
    }
    return catalog;
}

LaunchPlan programPlan(std::string program, Args arguments, Warnings warnings = {}) {
    return {std::move(program), std::move(arguments), std::move(warnings), {}, std::nullopt};
}

const std::string background = "opening in the background is not available on Linux";
const std::string noCurrentTab = "current tab is not available on Linux: opened in a new tab";

}  // namespace

TEST(LinuxLaunch, Plans) {
    const auto catalog = linuxCatalog();
    ASSERT_EQ(catalog.browsers.size(), 4u);
    struct Case {
        const char* name;
        RouteTarget route;
        OpenOptions options;
        LaunchPlan expected;
    };
    const Case cases[] = {
        {"firefox-esr profile, new window", RouteTarget::open(target("firefox-esr", "work")), newWindow,
         programPlan("/usr/lib/firefox-esr/firefox-esr", {"-P", "work", "--new-window", U})},
        {"flatpak firefox keeps its launcher arguments in order",
         RouteTarget::open(target("org.mozilla.firefox", "work", "3")), newTab,
         programPlan("/usr/bin/flatpak",
                     {"run", "--branch=stable", "--arch=x86_64", "--command=firefox", "org.mozilla.firefox", "-P",
                      "work", "--new-tab", U},
                     {containerWarning})},
        {"a profile Firefox cannot find by name opens by folder",
         RouteTarget::open(target("firefox-esr", "old", {}, true)), newTab,
         programPlan("/usr/lib/firefox-esr/firefox-esr",
                     {"--profile", "/home/u/.config/mozilla/firefox/x1.old", "--private-window", U})},
        {"chromium profile, private, new window", RouteTarget::open(target("chromium", "Profile 1", {}, true)),
         newWindow,
         programPlan("/usr/bin/chromium", {"--profile-directory=Profile 1", "--incognito", "--new-window", U})},
        {"chromium current tab in the background",
         RouteTarget::open(target("chromium")),
         {OpenIn::currentTab, true},
         programPlan("/usr/bin/chromium", {U}, {background, noCurrentTab})},
        {"private chromium current tab in the background",
         RouteTarget::open(target("chromium", {}, {}, true)),
         {OpenIn::currentTab, true},
         programPlan("/usr/bin/chromium", {"--incognito", U}, {background})},
        {"other family: launch arguments, then the theLink", RouteTarget::open(target("reader", {}, {}, true)),
         newWindow,
         programPlan("/usr/bin/reader", {"--private-flag", U},
                     {"private mode is not supported for Reader",
                      "new window is not supported for Reader (its own setting decides)"})},
        {"application in the background",
         RouteTarget::openInApp("org.gnome.Evince"),
         {OpenIn::newTab, true},
         programPlan("/usr/bin/env", {"gtk-launch", "org.gnome.Evince", U}, {background})},
        {"translated theLink", RouteTarget::openLink(*URL::parse("zoommtg://zoom.us/join"), "Zoom"), newTab,
         programPlan("/usr/bin/env", {"gtk-launch", "Zoom", "zoommtg://zoom.us/join"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LaunchCommand::plan(c.route, theLink, catalog, c.options, LaunchPlatform::linux), c.expected);
    }
}

TEST(LinuxLaunch, PlansWithoutALink) {
    const auto catalog = linuxCatalog();
    const OpenOptions backgroundCurrentTab{OpenIn::currentTab, true};
    EXPECT_EQ(LaunchCommand::planWithoutURL(target("reader", {}, {}, true), catalog, backgroundCurrentTab,
                                            LaunchPlatform::linux),
              programPlan("/usr/bin/reader", {"--private-flag"}, {"private mode is not supported for Reader"}));
    EXPECT_EQ(LaunchCommand::planWithoutURL(target("org.mozilla.firefox", "work", {}, true), catalog, newWindow,
                                            LaunchPlatform::linux),
              programPlan("/usr/bin/flatpak", {"run", "--branch=stable", "--arch=x86_64", "--command=firefox",
                                               "org.mozilla.firefox", "-P", "work", "--private-window"}));
    EXPECT_EQ(
        LaunchCommand::planWithoutURL(target("org.mozilla.firefox", "old"), catalog, newWindow, LaunchPlatform::linux),
        programPlan("/usr/bin/flatpak",
                    {"run", "--branch=stable", "--arch=x86_64", "--command=firefox", "org.mozilla.firefox", "--profile",
                     "/home/u/.config/mozilla/firefox/x1.old"}));
    EXPECT_EQ(LaunchCommand::planWithoutURL(target("chromium", "Default"), catalog, newWindow, LaunchPlatform::linux),
              programPlan("/usr/bin/chromium", {"--profile-directory=Default", "--new-window"}));
}
