/*
 * Checks the rules that tell schemes apart: those passed on as other links, the built-in table,
 * and the names a user may add. Names are compared without regard to case throughout.
 */
#include "Input/LinkSchemes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;

TEST(LinkSchemes, OtherLinks) {
    for (const char* scheme : {"tel", "TEL", "webcal", "x-custom"}) EXPECT_TRUE(LinkSchemes::isOtherLink(scheme));
    // mailto is refused here although it is the first row of the table, so being in the table does
    // not make a scheme an other link.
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
    // A built-in row that is also reserved would contradict itself, so the two sets may not
    // overlap.
    for (const auto& row : LinkSchemes::all()) EXPECT_FALSE(LinkSchemes::reserved().count(row.scheme)) << row.scheme;
}

TEST(LinkSchemes, CustomSchemeValidation) {
    // The longest name allowed: 32 letters pass, 33 fail. At the short end two pass and one fails.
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
