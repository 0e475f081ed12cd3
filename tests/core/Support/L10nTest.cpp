/*
 * Checks that a text without a translation comes back as its English key, and that printf-like
 * placeholders are filled from a list of typed values.
 */
#include "Support/L10n.hpp"

#include <gtest/gtest.h>

using namespace qg;

TEST(L10n, MissingTranslationShowsTheEnglishKey) {
    EXPECT_EQ(L10n::tr("Could not save rules"), "Could not save rules");
    EXPECT_EQ(L10n::tr("Could not open in %@: %@", {std::string("Firefox"), std::string("gone")}),
              "Could not open in Firefox: gone");
}

TEST(L10n, FormatsThePlaceholdersTheTextsUse) {
    EXPECT_EQ(L10n::format("%lld links, %ld rules, %d%%", {3LL, 12LL, 50LL}), "3 links, 12 rules, 50%");
    EXPECT_EQ(L10n::format("%2$@ before %1$@", {std::string("a"), std::string("b")}), "b before a");
    // 1.25 is exact in binary, so one decimal is a tie, which goes to the even digit: "1.2", not
    // "1.3".
    EXPECT_EQ(L10n::format("%.1f ms", {1.25}), "1.2 ms");
    EXPECT_EQ(L10n::format("missing %@", {}), "missing ");
    EXPECT_EQ(L10n::format("odd %q end", {}), "odd %q end");
}
