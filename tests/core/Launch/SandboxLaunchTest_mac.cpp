/*
 * Checks how macOS launch plans are cut down to an application and a link, the form that isAllowed
 * accepts. The table pairs each plan with its expected reduction, and every expected plan must
 * itself pass isAllowed. Plans already in that form come back as they were, without the added
 * warning.
 */
#include "Launch/LaunchPlan.hpp"
#include "Launch/SandboxLaunch_mac.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace qg;

TEST(SandboxLaunch, ReducesPlansToApplicationAndLink) {
    const std::string reduced = SandboxLaunch::reducedWarning;
    struct Case {
        const char* name;
        LaunchPlan plan;
        LaunchPlan expected;
    };
    // Carries the warning "w" so that the current-tab case can show where its result comes from.
    // That case's osascript plan has no warnings of its own, so "w" in the expected plan can come
    // only from this fallback, which is reduced in turn.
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
    // The first plan runs open but still passes --args, the second runs another program.
    EXPECT_FALSE(SandboxLaunch::isAllowed(newTab));
    EXPECT_FALSE(SandboxLaunch::isAllowed({"/usr/bin/osascript", {}, {}}));
}
