#include "LinkPrep/TrackingParameters.hpp"

#include <gtest/gtest.h>

using namespace qg;

namespace {
struct Case {
    const char* link;
    const char* cleaned;
    std::vector<std::string> removed;
};
}  // namespace

TEST(TrackingParameters, Clean) {
    const Case cases[] = {
        {"https://example.com/a", "https://example.com/a", {}},
        {"https://example.com/a?id=1&b=%2F+x", "https://example.com/a?id=1&b=%2F+x", {}},
        {"https://example.com/a?utm_source=x&id=%7E1#top", "https://example.com/a?id=%7E1#top", {"utm_source"}},
        {"https://example.com/a?b=2&utm_medium=m&a=1", "https://example.com/a?b=2&a=1", {"utm_medium"}},
        {"https://example.com/a?utm_source=x&fbclid=y#frag", "https://example.com/a#frag", {"utm_source", "fbclid"}},
        {"https://example.com/a?UTM_Source=x", "https://example.com/a", {"UTM_Source"}},
        {"https://example.com/a?%75tm_source=x&id=1", "https://example.com/a?id=1", {"utm_source"}},
        {"https://example.com/a?pk+campaign=1&pk_x=2", "https://example.com/a?pk+campaign=1", {"pk_x"}},
        {"https://example.com/a?fbclid=1&id=2&fbclid=3", "https://example.com/a?id=2", {"fbclid", "fbclid"}},
        // Empty items and an empty name stay unless something else goes; then empty items go.
        {"https://example.com/a?=x&&id=1", "https://example.com/a?=x&&id=1", {}},
        {"https://example.com/a?=x&&gclid=1&", "https://example.com/a?=x", {"gclid"}},
        {"https://example.com/a?&gclid=1", "https://example.com/a", {"gclid"}},
        // A "?" after a "#" starts the "query" too.
        {"https://example.com/a#section?utm_source=x&keep=1", "https://example.com/a#section?keep=1", {"utm_source"}},
        // A name that does not decode to UTF-8 is tested and reported as written.
        {"https://example.com/a?utm_%FF=1&id=1", "https://example.com/a?id=1", {"utm_%FF"}},
    };
    for (const auto& c : cases) {
        auto url = URL::parse(c.link);
        ASSERT_TRUE(url) << c.link;
        auto result = TrackingParameters::clean(*url);
        EXPECT_EQ(result.url.absoluteString(), c.cleaned) << c.link;
        EXPECT_EQ(result.removed, c.removed) << c.link;
    }
}

TEST(TrackingParameters, SiteSpecificNames) {
    const Case cases[] = {
        {"https://www.youtube.com/watch?v=abc&si=x&feature=share&pp=y",
         "https://www.youtube.com/watch?v=abc",
         {"si", "feature", "pp"}},
        {"https://youtu.be/abc?si=x", "https://youtu.be/abc", {"si"}},
        {"https://WWW.YOUTUBE.COM/watch?v=abc&si=x", "https://WWW.YOUTUBE.COM/watch?v=abc", {"si"}},
        {"https://open.spotify.com/track/1?si=x&feature=y", "https://open.spotify.com/track/1?feature=y", {"si"}},
        {"https://spotify.com/track/1?si=x", "https://spotify.com/track/1?si=x", {}},
        {"https://example.com/?si=x&feature=y&pp=z&ref_src=w",
         "https://example.com/?si=x&feature=y&pp=z&ref_src=w",
         {}},
        {"https://notyoutube.com/?si=x", "https://notyoutube.com/?si=x", {}},
        {"https://mobile.twitter.com/a/status/1?ref_src=twsrc", "https://mobile.twitter.com/a/status/1", {"ref_src"}},
        {"https://x.com/a/status/1?ref_src=twsrc&si=1", "https://x.com/a/status/1?si=1", {"ref_src"}},
    };
    for (const auto& c : cases) {
        auto result = TrackingParameters::clean(*URL::parse(c.link));
        EXPECT_EQ(result.url.absoluteString(), c.cleaned) << c.link;
        EXPECT_EQ(result.removed, c.removed) << c.link;
    }
    EXPECT_EQ(TrackingParameters::siteSpecific("m.youtube.com"),
              (std::unordered_set<std::string>{"si", "feature", "pp"}));
    EXPECT_TRUE(TrackingParameters::siteSpecific("example.com").empty());
    EXPECT_TRUE(TrackingParameters::isTracking("MC_EID", "example.com"));
    EXPECT_TRUE(TrackingParameters::isTracking("__hssc", "example.com"));
    EXPECT_FALSE(TrackingParameters::isTracking("utm", "example.com"));
}
