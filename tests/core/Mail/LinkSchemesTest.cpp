/*
 * Checks which link schemes are handled besides web and mail, and which applications are offered
 * for them. `LinkSchemes` supplies the built-in table, the lookup and the test for user-defined
 * names. `SchemePrefs` adds the user's own types to that table and narrows a list of available
 * applications down to the offered ones, or to one that opens directly.
 */
#include "Mail/LinkSchemes.hpp"
#include "Mail/SchemePrefs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using ::testing::ElementsAre;

TEST(LinkSchemes, OtherLinks) {
    for (const char* scheme : {"tel", "TEL", "webcal", "x-custom"}) EXPECT_TRUE(LinkSchemes::isOtherLink(scheme));
    // "mailto" is in the built-in table yet is not an "other" link, so membership in the table
    // does not decide this.
    for (const char* scheme : {"mailto", "MailTo", "http", "https", "file", "quillgate", "javascript", "about", "blob",
                               "data", "vbscript", ""})
        EXPECT_FALSE(LinkSchemes::isOtherLink(scheme)) << scheme;
    EXPECT_FALSE(LinkSchemes::isOtherLink(std::nullopt));
}

TEST(LinkSchemes, TableAndFind) {
    ASSERT_EQ(LinkSchemes::all().size(), 20u);
    EXPECT_EQ(LinkSchemes::all().front(), (LinkScheme{"mailto", "Email addresses"}));
    EXPECT_EQ(LinkSchemes::all().back(), (LinkScheme{"notion", "Notion"}));
    EXPECT_EQ(LinkSchemes::find("FaceTime-Audio"), (LinkScheme{"facetime-audio", "FaceTime audio calls"}));
    EXPECT_EQ(LinkSchemes::find("gopher"), std::nullopt);
    EXPECT_EQ(LinkSchemes::find(std::nullopt), std::nullopt);
    // The table and the reserved names must stay disjoint; a new built-in row that is also
    // reserved fails here.
    for (const auto& row : LinkSchemes::all()) EXPECT_FALSE(LinkSchemes::reserved().count(row.scheme)) << row.scheme;
}

TEST(LinkSchemes, CustomSchemeValidation) {
    // The longest valid name: 32 letters pass and 33 fail, while at the short end "x" fails and
    // "ab" passes.
    const std::string letters32(32, 'a');
    struct Case {
        std::string scheme;
        bool valid;
    };
    for (const auto& c : std::vector<Case>{
             {"x", false},
             {"ab", true},
             {letters32, true},
             {letters32 + "a", false},
             {"1abc", false},
             {"+abc", false},
             {"My-App+2.x", true},  // tested lower-cased
             {"my_app", false},
             {"my app", false},
             {"ärger", false},
             {"HTTPS", false},
             {"quillgate", false},
             {"tel", true},  // built-in rows are not tested here
             {"", false},
         })
        EXPECT_EQ(LinkSchemes::isValidCustom(c.scheme), c.valid) << c.scheme;
}

TEST(SchemePrefs, AllSchemesAppendsCustomTypesByTitle) {
    SchemePrefs prefs;
    // "MAILTO" matches a built-in row when case is ignored, so it is dropped and 20 + 2 rows
    // remain. The titles compare with case, which puts "Zebra upper" before "abc lower".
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
    // An empty choice, or one naming only applications that are not available, counts as no
    // choice, so the user is never left without anything to pick.
    prefs.offered["tel"] = {};
    EXPECT_EQ(prefs.offeredApps("tel", five), five);
    prefs.offered["tel"] = {"gone"};
    EXPECT_EQ(prefs.offeredApps("tel", five), five);
    prefs.offered["tel"] = {"d", "b"};
    EXPECT_THAT(prefs.offeredApps("tel", five), ElementsAre("b", "d"));  // in the order of `available`
    // Two applications are on offer and none is set as the fixed one, so there is nothing to open
    // without asking.
    EXPECT_EQ(prefs.directApp("tel", five), std::nullopt);

    // "e" is available but not among the offered "d" and "b"; the fixed choice wins regardless of
    // what is offered.
    prefs.always["tel"] = "e";
    EXPECT_EQ(prefs.directApp("tel", five), "e");
    // A fixed choice that is not available is passed over, and the decision falls back to the
    // offered list.
    prefs.always["tel"] = "uninstalled";
    prefs.offered["tel"] = {"c"};
    EXPECT_EQ(prefs.directApp("tel", five), "c");  // the only offered one
    EXPECT_EQ(prefs.directApp("sms", {"x"}), "x");
    EXPECT_EQ(prefs.directApp("sms", {}), std::nullopt);
}
