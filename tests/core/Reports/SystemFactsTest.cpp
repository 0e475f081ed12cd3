#include "Reports/SystemFacts.hpp"

#include <gtest/gtest.h>

using namespace qg;

TEST(SystemFactsTest, OSNameFromOSRelease) {
    struct Case {
        const char* text;
        const char* name;
    };
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"# comment\nNAME=Fedora\nVERSION_ID=40\n", "Fedora 40"},
        {"NAME='Arch Linux'\n", "Arch Linux"},
        {"NAME=\"Say \\\"hi\\\"\"\nVERSION=\"1 LTS\"\n", "Say \"hi\" 1 LTS"},
        {"", "Linux"},
    };
    for (const auto& c : cases) EXPECT_EQ(SystemFacts::osName(c.text), c.name) << c.text;
    EXPECT_FALSE(SystemFacts::currentOSName().empty());
    EXPECT_NE(SystemFacts::buildArchitecture(), "unknown");
}
