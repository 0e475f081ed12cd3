/*
 * Fixes the exact commands planned on macOS: ordinary launches through /usr/bin/open and
 * current-tab launches through /usr/bin/osascript. currentTabSupport says whether a tab can be
 * reused; if so, plan wraps the lines of currentTabScript in an osascript call and nests the
 * new-tab plan as its fallback, and if not, it returns the new-tab plan, usually with a warning.
 * The plan tests build their expected scripts with currentTabScript itself, so the tests of its
 * lines are what hold the script text in place.
 */
#include "Catalog/BrowserCatalog.hpp"
#include "Launch/LaunchCommand_mac.hpp"
#include "core/Launch/LaunchCommandFixtures.hpp"
#include "support/CatalogTestSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace launchtest;

namespace {

// The empty fallbacks and absent note are part of the comparison: a plain open plan has nothing to
// fall back on.
LaunchPlan openPlan(Args arguments, Warnings warnings = {}) {
    return {"/usr/bin/open", std::move(arguments), std::move(warnings), {}, std::nullopt};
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
    // "-g" keeps the application in the background, "-a" names it by path and "-b" by bundle id,
    // and "-n" starts a new instance. Whatever follows "--args" goes to the browser and is not
    // opened by open itself, so flags and link sit behind it for Chromium and Firefox. Safari
    // takes no flags here: its link stands before any "--args" and is opened as a document, and
    // private mode and new window turn into warnings.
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
        EXPECT_EQ(LaunchCommand::plan(c.route, theLink, catalog, c.options), c.expected);
    }
    // An ignored link is a normal outcome: planning returns no plan and throws nothing.
    EXPECT_EQ(LaunchCommand::plan(RouteTarget::ignore(), theLink, catalog, newTab), std::nullopt);
    EXPECT_EQ(LaunchCommand::plan(RouteTarget::ignore(), theLink, catalog, newTab), std::nullopt);
}

TEST(LaunchCommand, MacPlansWithoutALink) {
    const auto catalog = macCatalog();
    struct Case {
        const char* name;
        BrowserTarget target;
        OpenOptions options;
        LaunchPlan expected;
    };
    // Without a link the flags decide the form. If there is something to pass, it is "-na" with
    // "--args"; if not, plain "-a", which can bring up the running browser. Firefox asked for a
    // new window has nothing to pass, Chromium has "--new-window". Background is dropped, and the
    // container "1" brings no warning, because it would matter only for a link.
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
        EXPECT_EQ(LaunchCommand::planWithoutURL(c.target, catalog, c.options), c.expected);
    }
}

TEST(CurrentTab, Support) {
    using Reason = CurrentTabSupport::Reason;
    auto catalog = macCatalog();
    // A custom entry that runs the discovered Chrome application.
    catalog.browsers.push_back(browser("my-chrome", "My Chrome", BrowserFamily::chromium, chromeApp));
    struct Case {
        BrowserTarget target;
        // Tells whether the caller can look up which window belongs to a profile.
        bool profileWindows;
        CurrentTabSupport expected;
    };
    const auto unavailable = CurrentTabSupport::unavailable;
    // Private is reported ahead of other reasons: Brave is available as it stands and loses that
    // only through the private flag. An id absent from the catalog gets an answer here, not the
    // unknownBrowser error that plan throws for it.
    const Case cases[] = {
        {target("com.apple.Safari"), false, CurrentTabSupport::available()},
        {target("com.brave.Browser"), false, CurrentTabSupport::available()},
        {target("com.brave.Browser", {}, {}, true), true, unavailable(Reason::privateWindow)},
        {target("com.apple.Safari"), true, unavailable(Reason::notScriptable)},
        {target("org.mozilla.firefox"), true, unavailable(Reason::notScriptable)},
        {target("org.example.gone"), true, unavailable(Reason::notScriptable)},
        {target("com.google.Chrome"), true, unavailable(Reason::separateInstance)},
        {target("my-chrome"), true, unavailable(Reason::separateInstance)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.browser);
        EXPECT_EQ(LaunchCommand::currentTabSupport(c.target, catalog, c.profileWindows), c.expected);
    }
    // Two profiles: only a Chromium browser whose profile windows can be looked up.
    auto plain = macCatalog();
    // The target names no profile, yet several exist, so the front window might show another one.
    // Being able to look windows up removes that doubt; without it the answer is severalProfiles.
    EXPECT_TRUE(LaunchCommand::currentTabSupport(target("com.google.Chrome"), plain, true).isAvailable());
    EXPECT_EQ(LaunchCommand::currentTabSupport(target("com.google.Chrome"), plain, false),
              unavailable(Reason::severalProfiles));
}

TEST(CurrentTab, Plans) {
    const auto catalog = macCatalog();
    // Overwrites openIn, so callers can pass empty options and still ask for the current tab.
    // Without a lookup argument, plan gets an empty function, meaning that profile windows cannot
    // be found.
    auto currentTabPlan = [&](const BrowserTarget& t, OpenOptions options,
                              LaunchCommand::ProfileWindowLookup lookup = {}) {
        options.openIn = OpenIn::currentTab;
        return *LaunchCommand::plan(RouteTarget::open(t), theLink, catalog, options, lookup);
    };
    auto newTabPlan = [&](const BrowserTarget& t, bool background = false) {
        return *LaunchCommand::plan(RouteTarget::open(t), theLink, catalog, {OpenIn::newTab, background});
    };
    // Works on its own copy and appends, so the added warning must come after those the new-tab
    // plan already has.
    auto withWarning = [](LaunchPlan plan, std::string warning) {
        plan.warnings.push_back(std::move(warning));
        return plan;
    };
    // The outer plan repeats the fallback's warnings, and the fallback keeps them too. The note is
    // separate from the warnings, since it is true only if the script fails.
    auto scriptPlan = [&](const std::string& desktopID, const std::string& property, bool background,
                          std::optional<std::string> window, LaunchPlan fallback) {
        LaunchPlan plan{"/usr/bin/osascript",
                        {},
                        fallback.warnings,
                        {fallback},
                        "current tab could not be used, opened in a new tab"};
        // osascript takes one script line after each "-e". The first argument that is not an
        // option ends the script, and what follows reaches "on run argv", so the link pushed last
        // becomes item 1 of argv.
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
    // Counted separately because the expected plan comes from the same script function and would
    // follow it if lines were lost.
    EXPECT_EQ(std::count(safari.arguments.begin(), safari.arguments.end(), "-e"), 10);
    EXPECT_EQ(safari.arguments.back(), U);
    // In the background the fallback is a background new tab too.
    EXPECT_EQ(currentTabPlan(target("com.brave.Browser"), {OpenIn::currentTab, true}),
              scriptPlan("com.brave.Browser", "active tab", true, std::nullopt,
                         newTabPlan(target("com.brave.Browser"), true)));

    // Private windows get the new-tab plan without a word.
    auto privateChrome = target("com.google.Chrome", "Default", std::nullopt, true);
    // The lookup answers with a valid window id on purpose: if plan used it for a private target,
    // a script plan would come out and the comparison would fail.
    EXPECT_EQ(currentTabPlan(privateChrome, {}, [](const BrowserTarget&) { return "1"; }), newTabPlan(privateChrome));
    EXPECT_EQ(
        currentTabPlan(target("org.mozilla.firefox"), {}),
        withWarning(newTabPlan(target("org.mozilla.firefox")),
                    "current tab is not available for Firefox (no AppleScript support for tabs): opened in a new tab"));

    // Two profiles: the profile's front window is addressed when the lookup names one.
    auto work = target("com.google.Chrome", "Profile 1");
    // Records what plan hands to the lookup. It has to be the whole target with its profile, since
    // the browser alone would not identify the window.
    std::optional<BrowserTarget> asked;
    auto answer = [&](std::optional<std::string> id) {
        // The id is copied into the returned function because the parameter is gone by the time
        // plan calls it; asked is shared by reference and outlives both.
        return [&asked, id](const BrowserTarget& t) {
            asked = t;
            return id;
        };
    };
    EXPECT_EQ(currentTabPlan(work, {}, answer("4711")),
              scriptPlan("com.google.Chrome", "active tab", false, "4711", newTabPlan(work)));
    EXPECT_EQ(asked, work);
    // A letter, thirteen digits and no answer are treated alike: an unusable id means no window
    // was found, and it must not reach the script.
    for (auto bad : {std::optional<std::string>("47a1"), std::optional<std::string>("1234567890123"),
                     std::optional<std::string>()}) {
        SCOPED_TRACE(bad.value_or("(none)"));
        EXPECT_EQ(currentTabPlan(work, {}, answer(bad)),
                  withWarning(newTabPlan(work), "no open window of this profile: opened in a new tab"));
    }
    // With no lookup at all the warning differs from the one above: the profile's window was not
    // searched for, so the plan names the several profiles as the reason.
    EXPECT_EQ(currentTabPlan(work, {}),
              withWarning(newTabPlan(work),
                          "current tab is not available for Google Chrome (several profiles, the "
                          "front window may belong to another one): opened in a new tab"));

    // Quotes and backslashes in the theLink need nothing: it is an argument of its own.
    const URL odd = *URL::parse("https://example.org/\"x\\y%22");
    auto plan = *LaunchCommand::plan(RouteTarget::open(target("com.apple.Safari")), odd, catalog, currentTab);
    EXPECT_EQ(plan.arguments.back(), odd.absoluteString());
    // The last argument is left out, as the link belongs there. Adding 1 to the index avoids
    // subtracting from an unsigned size, which would wrap if the list were empty.
    for (std::size_t i = 0; i + 1 < plan.arguments.size(); ++i)
        EXPECT_THAT(plan.arguments[i], Not(HasSubstr("example.org")));
}

TEST(CurrentTabScript, WindowAndBundleIDs) {
    // A window id is one to twelve ASCII digits: twelve pass, thirteen do not, and neither do a
    // sign, a letter or bytes outside ASCII.
    for (auto [text, ok] : std::initializer_list<std::pair<const char*, bool>>{{"1", true},
                                                                               {"123456789012", true},
                                                                               {"1234567890123", false},
                                                                               {"", false},
                                                                               {"12a4", false},
                                                                               {"-1", false},
                                                                               {"\xd9\xa3", false}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(LaunchCommand::isWindowID(text), ok);
    }
    EXPECT_TRUE(LaunchCommand::isBundleID("com.brave.Browser-beta2"));
    // The bundle id is written between quotes in the script, so a quote in it would end the string
    // and turn the rest into script code. Spaces, line breaks and underscores are refused as well,
    // while dots, hyphens and digits pass.
    for (const char* bad : {"", "com.x\" to do shell script \"id", "com x", "com.x\n", "com_x"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(LaunchCommand::isBundleID(bad));
        // currentTabScript checks the id itself, so callers need not ask isBundleID first. It
        // throws std::invalid_argument, which planError would not catch as a LaunchError.
        EXPECT_THROW(LaunchCommand::currentTabScript(bad, "active tab", false, std::nullopt), std::invalid_argument);
    }
    // The property name goes into the script unquoted and is held to the same strictness, even
    // with a valid bundle id.
    EXPECT_THROW(LaunchCommand::currentTabScript("com.apple.Safari", "tab\" & x", false, std::nullopt),
                 std::invalid_argument);
}

TEST(CurrentTabScript, Lines) {
    using Lines = std::vector<std::string>;
    // The running check stands before the tell block because telling an application that is not
    // running would start it. Each error line makes osascript fail instead of doing nothing, and
    // the timeout limits how long it waits for a browser that does not answer.
    EXPECT_EQ(
        LaunchCommand::currentTabScript("com.apple.Safari", "current tab", false, std::nullopt),
        (Lines{"on run argv", "if not (application id \"com.apple.Safari\" is running) then error \"not running\"",
               "with timeout of 10 seconds", "tell application id \"com.apple.Safari\"",
               "if (count of windows) is 0 then error \"no window\"",
               "set URL of current tab of front window to item 1 of argv", "activate", "end tell", "end timeout",
               "end run"}));
    // With a window id, both the check and the target name that window, so another profile's
    // window in front is left alone. The address is set first; only then is the window moved to
    // the front.
    const Lines window{"on run argv",
                       "if not (application id \"com.google.Chrome\" is running) then error \"not running\"",
                       "with timeout of 10 seconds",
                       "tell application id \"com.google.Chrome\"",
                       "if not (exists window id \"1234\") then error \"no window\"",
                       "set URL of active tab of window id \"1234\" to item 1 of argv",
                       "set index of window id \"1234\" to 1",
                       "activate",
                       "end tell",
                       "end timeout",
                       "end run"};
    EXPECT_EQ(LaunchCommand::currentTabScript("com.google.Chrome", "active tab", false, "1234"), window);
    // In the background the window is neither raised nor the browser activated.
    Lines background = window;
    // Counted from 0, entries 6 and 7 are "set index" and "activate"; the end of the range, 8, is
    // not erased. A new line earlier in the script would shift these positions.
    background.erase(background.begin() + 6, background.begin() + 8);
    EXPECT_EQ(LaunchCommand::currentTabScript("com.google.Chrome", "active tab", true, "1234"), background);
    // A window id that is not one is not used.
    EXPECT_EQ(LaunchCommand::currentTabScript("com.google.Chrome", "active tab", true, "12\"34"),
              LaunchCommand::currentTabScript("com.google.Chrome", "active tab", true, std::nullopt));
}

TEST(CurrentTabScript, TabPropertyTable) {
    // The words differ by browser: Safari calls it "current tab", the Chromium family "active
    // tab". Lookup respects case, so "com.google.chrome" finds nothing, and an empty result marks
    // a browser whose tabs cannot be scripted.
    EXPECT_EQ(LaunchCommand::tabProperty("com.apple.Safari"), "current tab");
    EXPECT_EQ(LaunchCommand::tabProperty("company.thebrowser.Browser"), "active tab");
    EXPECT_EQ(LaunchCommand::tabProperty("com.google.chrome"), std::nullopt);
    EXPECT_EQ(LaunchCommand::tabProperty("org.mozilla.firefox"), std::nullopt);
}
