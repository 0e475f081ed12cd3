#include "Input/LinkSchemes.hpp"
#include "Mail/SchemePrefs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using ::testing::ElementsAre;

TEST(SchemePrefs, AllSchemesAppendsCustomTypesByTitle) {
    SchemePrefs prefs;
    prefs.custom = {{"zed", "abc lower"}, {"yak", "Zebra upper"}, {"MAILTO", "Mine"}};
    auto rows = prefs.allSchemes();
    ASSERT_EQ(rows.size(), 22u);
    EXPECT_EQ(rows[20], (LinkScheme{"yak", "Zebra upper"}));
    EXPECT_EQ(rows[21], (LinkScheme{"zed", "abc lower"}));
}

TEST(SchemePrefs, OfferedAndDirectApps) {
    const std::vector<std::string> five{"a", "b", "c", "d", "e"};
    SchemePrefs prefs;
    EXPECT_EQ(prefs.offeredApps("tel", five), five);  // no entry
    prefs.offered["tel"] = {};
    EXPECT_EQ(prefs.offeredApps("tel", five), five);
    prefs.offered["tel"] = {"gone"};
    EXPECT_EQ(prefs.offeredApps("tel", five), five);
    prefs.offered["tel"] = {"d", "b"};
    EXPECT_THAT(prefs.offeredApps("tel", five), ElementsAre("b", "d"));  // in the order of `available`
    EXPECT_EQ(prefs.directApp("tel", five), std::nullopt);

    prefs.always["tel"] = "e";
    EXPECT_EQ(prefs.directApp("tel", five), "e");
    prefs.always["tel"] = "uninstalled";
    prefs.offered["tel"] = {"c"};
    EXPECT_EQ(prefs.directApp("tel", five), "c");  // the only offered one
    EXPECT_EQ(prefs.directApp("sms", {"x"}), "x");
    EXPECT_EQ(prefs.directApp("sms", {}), std::nullopt);
}
