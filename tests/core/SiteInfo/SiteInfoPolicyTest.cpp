/*
 * Checks which links qualify for a lookup by their scheme and host, and how the memo ages and
 * evicts its entries. The memo tests move a local time variable that the memo reads through its
 * clock function, so lifetimes pass without waiting.
 */
#include "SiteInfo/SiteInfoAuto.hpp"
#include "SiteInfo/SiteInfoMemo.hpp"

#include <gtest/gtest.h>

using namespace qg;

TEST(SiteInfoAutoTest, LooksUpPublicNamesOnly) {
    struct Case {
        std::string link;
        bool lookUp;
    } cases[] = {
        {"https://shop.example.com/a", true},
        {"HTTPS://Shop.Example.COM./a", true},
        {"http://local.example.com/", true},  // "local" only counts at the end
        {"https://123.example/", true},
        {"https://%73hop.example.com/", true},
        {"ftp://shop.example.com/", false},
        {"mailto:a@shop.example.com", false},
        {"https://localhost/", false},
        {"https://intranet/", false},
        {"https://printer.local/", false},
        {"https://app.localhost/", false},
        {"https://db.corp.internal/", false},
        {"https://nas.lan/", false},
        {"https://router.home.arpa/", false},
        {"https://192.168.1.1/", false},
        {"https://[2001:db8::1]/", false},
        {"https://123.456/", false},
        {"https://١٢٣.٤٥٦/", false},  // numerals of another script are numbers too
        {"https://./", false},
    };
    for (const auto& c : cases) {
        auto url = URL::parse(c.link);
        ASSERT_TRUE(url) << c.link;
        EXPECT_EQ(SiteInfoAuto::shouldLookUp(*url, true), c.lookUp) << c.link;
        // With the second argument false even the links accepted above are refused.
        EXPECT_FALSE(SiteInfoAuto::shouldLookUp(*url, false)) << c.link;
    }
}

TEST(SiteInfoMemoTest, KeepsEntriesForTheirLifetimeAndEvictsTheOldest) {
    Timestamp now{};
    SiteInfoMemo<int> memo(std::chrono::seconds(600), 200, [&] { return now; });
    memo.store(1, "Shop.Example");
    now += std::chrono::seconds(599);
    EXPECT_EQ(memo.value("shop.example"), 1);
    // Exactly 600 seconds after the store: an entry is already expired at its full lifetime. It
    // still counts as one until value() meets it and drops it, hence the zero afterwards.
    now += std::chrono::seconds(1);
    EXPECT_EQ(memo.count(), 1u);
    EXPECT_EQ(memo.value("SHOP.EXAMPLE"), std::nullopt);
    EXPECT_EQ(memo.count(), 0u);

    SiteInfoMemo<std::string> two(std::chrono::seconds(600), 2, [&] { return now; });
    auto at = [&](int seconds, const std::string& key) {
        now = Timestamp{} + std::chrono::seconds(seconds);
        two.store(key + " value", key);
    };
    at(1, "a");
    at(2, "b");
    at(3, "a");  // refreshed: b is now the oldest
    // The third key exceeds the capacity of two. The entry for "a" now dates from second 3 and "b"
    // from second 2, so "b" has to go.
    at(4, "c");
    EXPECT_EQ(two.value("a"), "a value");
    EXPECT_EQ(two.value("b"), std::nullopt);
    EXPECT_EQ(two.value("c"), "c value");

    // With a capacity of zero a store is accepted but keeps nothing.
    SiteInfoMemo<int> none(std::chrono::seconds(600), 0);
    none.store(1, "a");
    EXPECT_EQ(none.count(), 0u);
}
