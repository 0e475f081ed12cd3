/*
 * Runs one link through a whole model whose evidence for the site is a browser profile signed in
 * to it. The profile is made on disk first, starting the model turns it into signals, and the
 * received link's log entry and launch plan then show which profile was chosen and why.
 */
#include "AppFakes.hpp"

#include "support/Links.hpp"
#include "support/RealProfiles.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using qgtest::entryFor;
using qgtest::ModelFixture;
using qgtest::url;
using ::testing::Contains;
using ::testing::HasSubstr;

// A real Chromium profile signed in to a site, and no rule for it: the session signal
// decides where the site's links open.
TEST(AppSignals, LinkOpensInTheProfileSignedInToItsSite) {
    QG_REQUIRE_TOOL("chromium");
    ModelFixture f;
    ASSERT_EQ(qgtest::makeRealProfile("chromium", f.dir.path / ".config" / "chromium"), qgtest::RealProfile::made);
    f.moreBrowsers = {"chromium"};
    f.realSignals = true;
    // Guesses open without asking.
    f.write("settings.json", R"({"alwaysAsk": false})");
    auto& model = f.make();
    model.start();
    ASSERT_TRUE(f.settle());
    const DomainSignals* site = model.routing().index().signals("signals.test");
    ASSERT_TRUE(site);
    const BrowserTarget profile{"chromium", "Default", std::nullopt, false};
    // at throws when the profile has no session here, so a missing one fails the test as well as a
    // weaker one.
    EXPECT_EQ(site->sessions.at(profile), SessionLevel::strong);

    model.routing().receive({.url = url("https://signals.test/inbox")});
    ASSERT_TRUE(f.settle());
    const LogEntry* entry = entryFor(model, "https://signals.test/inbox");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->status, DecisionStatus::routed);
    EXPECT_EQ(entry->target, profile);
    EXPECT_THAT(entry->trace, Contains(HasSubstr("signed in to signals.test")));
    // Asserted, since plans()[0] below needs an element.
    ASSERT_EQ(f.runner->plans().size(), 1u);
    EXPECT_THAT(f.runner->plans()[0].arguments, Contains("--profile-directory=Default"));
}
