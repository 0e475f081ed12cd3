/*
 * Checks the values that travel around a launch, without planning or starting one: a plan is
 * written to JSON and read back, errors are compared by text and kind, and a rule's overrides are
 * laid over the global open options.
 */
#include "Launch/LaunchCommand.hpp"
#include "Launch/LaunchPlan.hpp"
#include "Rules/RuleAction.hpp"

#include <gtest/gtest.h>

using namespace qg;
using nlohmann::json;

TEST(LaunchPlan, JsonRoundTripWithNestedFallbacks) {
    LaunchPlan fallback{"/usr/bin/open", {"-na", "/A.app", "--args", "https://a.test/"}, {"w"}, {}, std::nullopt};
    LaunchPlan plan{"/usr/bin/osascript", {"-e", "on run argv", "https://a.test/"}, {}, {fallback}, "note"};
    json j = plan;
    // The JSON library sorts keys by name, so the text is stable. An absent note leaves out its
    // key altogether, while empty fallbacks are still written.
    EXPECT_EQ(
        j["fallbacks"][0].dump(),
        R"({"arguments":["-na","/A.app","--args","https://a.test/"],"executable":"/usr/bin/open","fallbacks":[],"warnings":["w"]})");
    EXPECT_EQ(j.get<LaunchPlan>(), plan);
    // A null note reads the same as a missing one.
    EXPECT_EQ(json::parse(R"({"executable":"x","arguments":[],"warnings":[],"fallbacks":[],"fallbackNote":null})")
                  .get<LaunchPlan>(),
              (LaunchPlan{"x", {}, {}, {}, std::nullopt}));
    // The note may be missing but the fallbacks may not, and a string is not taken for a list of
    // arguments.
    for (const char* bad : {R"({"executable":"x","arguments":[],"warnings":[]})",
                            R"({"executable":"x","arguments":"a","warnings":[],"fallbacks":[]})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(json::parse(bad).get<LaunchPlan>(), json::exception);
    }
}

TEST(LaunchError, Texts) {
    EXPECT_STREQ(LaunchError::unknownBrowser("x.y").what(), "unknown browser x.y");
    EXPECT_STREQ(LaunchError::unknownProfile("com.google.Chrome", "default").what(),
                 "unknown profile default for com.google.Chrome");
    EXPECT_STREQ(LaunchError::failed(-3).what(), "open exited with status -3");
    EXPECT_STREQ(LaunchError::unsafeArgument("-P").what(), "refused to pass \"-P\" to a program: it begins with \"-\"");
    // Same status and no text, yet different errors: the kind counts in the comparison.
    EXPECT_NE(LaunchError::failed(1), LaunchError::failedWithOutput(1, ""));
}

TEST(OpenOptions, ResolveAppliesTheRulesOverrides) {
    // Has no override set; the copies below each change one field.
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
    // newWindow has three states: unset keeps the global choice, false forces a new tab even over
    // the current tab, and true forces a new window. The background setting is overridden
    // independently, and a null action means that no rule applies.
    const Case cases[] = {
        {{OpenIn::currentTab, true}, nullptr, {OpenIn::currentTab, true}},
        {{OpenIn::currentTab, true}, &none, {OpenIn::currentTab, true}},
        {{OpenIn::currentTab, false}, &tab, {OpenIn::newTab, false}},
        {{OpenIn::newTab, true}, &window, {OpenIn::newWindow, true}},
        {{OpenIn::newWindow, false}, &quiet, {OpenIn::newWindow, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(OpenOptions::resolve(c.global, c.action), c.expected);
}
