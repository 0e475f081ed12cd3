#include "Launch/LaunchCommand.hpp"
#include "Launch/LaunchPlan.hpp"
#include "Launch/SandboxLaunch.hpp"
#include "Model/LaunchPlatform.hpp"
#include "Rules/RuleAction.hpp"

#include <gtest/gtest.h>

using namespace qg;
using nlohmann::json;

TEST(LaunchPlan, JsonRoundTripWithNestedFallbacks) {
    LaunchPlan fallback{"/usr/bin/open", {"-na", "/A.app", "--args", "https://a.test/"}, {"w"}, {}, std::nullopt};
    LaunchPlan plan{"/usr/bin/osascript", {"-e", "on run argv", "https://a.test/"}, {}, {fallback}, "note"};
    json j = plan;
    EXPECT_EQ(
        j["fallbacks"][0].dump(),
        R"({"arguments":["-na","/A.app","--args","https://a.test/"],"executable":"/usr/bin/open","fallbacks":[],"warnings":["w"]})");
    EXPECT_EQ(j.get<LaunchPlan>(), plan);
    EXPECT_EQ(json::parse(R"({"executable":"x","arguments":[],"warnings":[],"fallbacks":[],"fallbackNote":null})")
                  .get<LaunchPlan>(),
              (LaunchPlan{"x", {}, {}, {}, std::nullopt}));
    for (const char* bad : {R"({"executable":"x","arguments":[],"warnings":[]})",
                            R"({"executable":"x","arguments":"a","warnings":[],"fallbacks":[]})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(json::parse(bad).get<LaunchPlan>(), json::exception);
    }
}

TEST(LaunchPlatform, TextsAreExact) {
    EXPECT_EQ(LaunchPlatforms::fromText("linux"), LaunchPlatform::linux);
    EXPECT_EQ(LaunchPlatforms::fromText("macOS"), LaunchPlatform::macOS);
    EXPECT_FALSE(LaunchPlatforms::fromText("macos"));
    EXPECT_FALSE(LaunchPlatforms::fromText("Linux"));
}

TEST(LaunchError, Texts) {
    EXPECT_STREQ(LaunchError::unknownBrowser("x.y").what(), "unknown browser x.y");
    EXPECT_STREQ(LaunchError::unknownProfile("com.google.Chrome", "default").what(),
                 "unknown profile default for com.google.Chrome");
    EXPECT_STREQ(LaunchError::failed(-3).what(), "open exited with status -3");
    EXPECT_STREQ(LaunchError::unsafeArgument("-P").what(), "refused to pass \"-P\" to a program: it begins with \"-\"");
    EXPECT_NE(LaunchError::failed(1), LaunchError::failedWithOutput(1, ""));
}

TEST(SandboxLaunch, ReducesPlansToApplicationAndLink) {
    const std::string reduced = SandboxLaunch::reducedWarning;
    struct Case {
        const char* name;
        LaunchPlan plan;
        LaunchPlan expected;
    };
    LaunchPlan newTab{
        "/usr/bin/open", {"-na", "/Chrome.app", "--args", "--profile-directory=P", "https://a.test/"}, {"w"}};
    const Case cases[] = {
        {"chromium with profile, private, background",
         {"/usr/bin/open",
          {"-g", "-na", "/Chrome.app", "--args", "--profile-directory=P", "--incognito", "https://a.test/x"},
          {}},
         {"/usr/bin/open", {"-g", "-a", "/Chrome.app", "https://a.test/x"}, {reduced}}},
        {"flags without a link",
         {"/usr/bin/open", {"-na", "/Chrome.app", "--args", "--new-window"}, {}},
         {"/usr/bin/open", {"-a", "/Chrome.app"}, {reduced}}},
        {"nothing after --args",
         {"/usr/bin/open", {"-na", "/Firefox.app", "--args"}, {"w"}},
         {"/usr/bin/open", {"-a", "/Firefox.app"}, {"w", reduced}}},
        {"current tab becomes its new-tab fallback",
         {"/usr/bin/osascript", {"-e", "on run argv", "https://a.test/"}, {}, {newTab}, "note"},
         {"/usr/bin/open", {"-a", "/Chrome.app", "https://a.test/"}, {"w", reduced}}},
        {"application plans stay",
         {"/usr/bin/open", {"-g", "-b", "us.zoom.xos", "zoommtg://x"}, {}},
         {"/usr/bin/open", {"-g", "-b", "us.zoom.xos", "zoommtg://x"}, {}}},
        {"safari plans stay",
         {"/usr/bin/open", {"-a", "/Safari.app", "https://a.test/"}, {"w"}},
         {"/usr/bin/open", {"-a", "/Safari.app", "https://a.test/"}, {"w"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SandboxLaunch::allowed(c.plan), c.expected);
        EXPECT_TRUE(SandboxLaunch::isAllowed(c.expected));
    }
    EXPECT_FALSE(SandboxLaunch::isAllowed(newTab));
    EXPECT_FALSE(SandboxLaunch::isAllowed({"/usr/bin/osascript", {}, {}}));
}

TEST(CurrentTabScript, TableAndWindowIDs) {
    EXPECT_EQ(LaunchCommand::tabProperty("com.apple.Safari"), "current tab");
    EXPECT_EQ(LaunchCommand::tabProperty("company.thebrowser.Browser"), "active tab");
    EXPECT_EQ(LaunchCommand::tabProperty("com.google.chrome"), std::nullopt);
    EXPECT_EQ(LaunchCommand::tabProperty("org.mozilla.firefox"), std::nullopt);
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
    for (const char* bad : {"", "com.x\" to do shell script \"id", "com x", "com.x\n", "com_x"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(LaunchCommand::isBundleID(bad));
        EXPECT_THROW(LaunchCommand::currentTabScript(bad, "active tab", false, std::nullopt), std::invalid_argument);
    }
    EXPECT_THROW(LaunchCommand::currentTabScript("com.apple.Safari", "tab\" & x", false, std::nullopt),
                 std::invalid_argument);
}

TEST(CurrentTabScript, Lines) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(
        LaunchCommand::currentTabScript("com.apple.Safari", "current tab", false, std::nullopt),
        (Lines{"on run argv", "if not (application id \"com.apple.Safari\" is running) then error \"not running\"",
               "with timeout of 10 seconds", "tell application id \"com.apple.Safari\"",
               "if (count of windows) is 0 then error \"no window\"",
               "set URL of current tab of front window to item 1 of argv", "activate", "end tell", "end timeout",
               "end run"}));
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
    background.erase(background.begin() + 6, background.begin() + 8);
    EXPECT_EQ(LaunchCommand::currentTabScript("com.google.Chrome", "active tab", true, "1234"), background);
    // A window id that is not one is not used.
    EXPECT_EQ(LaunchCommand::currentTabScript("com.google.Chrome", "active tab", true, "12\"34"),
              LaunchCommand::currentTabScript("com.google.Chrome", "active tab", true, std::nullopt));
}

TEST(OpenOptions, ResolveAppliesTheRulesOverrides) {
    RuleAction none(RuleActionKind::ignore());
    RuleAction tab = none, window = none, quiet = none;
    tab.newWindow = false;
    window.newWindow = true;
    quiet.background = true;
    struct Case {
        OpenOptions global;
        const RuleAction* action;
        OpenOptions expected;
    };
    const Case cases[] = {
        {{OpenIn::currentTab, true}, nullptr, {OpenIn::currentTab, true}},
        {{OpenIn::currentTab, true}, &none, {OpenIn::currentTab, true}},
        {{OpenIn::currentTab, false}, &tab, {OpenIn::newTab, false}},
        {{OpenIn::newTab, true}, &window, {OpenIn::newWindow, true}},
        {{OpenIn::newWindow, false}, &quiet, {OpenIn::newWindow, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(OpenOptions::resolve(c.global, c.action), c.expected);
}
