#include "Mail/LinkSchemes.hpp"

#include <gtest/gtest.h>

using namespace qg;

TEST(LinkSchemes, OtherLinks) {
    for (const char* scheme : {"tel", "TEL", "webcal", "x-custom"}) EXPECT_TRUE(LinkSchemes::isOtherLink(scheme));
    for (const char* scheme : {"mailto", "MailTo", "http", "https", "file", "quillgate", "javascript", "about", "blob",
                               "data", "vbscript", ""})
        EXPECT_FALSE(LinkSchemes::isOtherLink(scheme)) << scheme;
    EXPECT_FALSE(LinkSchemes::isOtherLink(std::nullopt));
}
