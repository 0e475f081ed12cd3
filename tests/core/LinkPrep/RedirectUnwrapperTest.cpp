/*
 * Checks how a link that carries its real target in a query parameter is taken apart. unwrapOnce
 * removes one wrapper, recognised by scheme, host and path, and names the service; unwrap repeats
 * this up to a limit and lists the names from the outside in. The host test for Google and the
 * value decoder for Bing are also tested on their own. Most tests are tables of literal links, and
 * a failure prints the entry it belongs to.
 */
#include "LinkPrep/RedirectUnwrapper.hpp"
#include "support/Links.hpp"

#include <gtest/gtest.h>

using namespace qg;

namespace {

using qgtest::url;

std::string encoded(std::string_view text) { return Percent::encode(text); }

// The wrapper is the service name that unwrapOnce must report. The target is compared as text, so
// its spelling counts: a target without a final slash must come out without one.
struct WrapperCase {
    const char* link;
    const char* wrapper;
    const char* target;
};

}  // namespace

TEST(RedirectUnwrapper, EveryWrapperOnItsRealLinkForm) {
    // Most entries carry a percent-encoded target, but an unencoded one, as in the google.co.uk
    // link, is read as well. An empty parameter does not end the search: the first Google link has
    // "q=" and its target comes from "url". Steam links may use "u" or "url". Bing differs from
    // the rest, with "a1" followed by base64.
    const WrapperCase cases[] = {
        {"https://eur01.safelinks.protection.outlook.com/?url=https%3A%2F%2Fexample.com%2Fpage%3Fa%3D1%26b%3D2"
         "&data=05%7C01%7C&sdata=abc&reserved=0",
         "Safe Links", "https://example.com/page?a=1&b=2"},
        {"https://statics.teams.cdn.office.net/evergreen-assets/safelinks/1/atp-safelinks.html"
         "?url=https%3A%2F%2Fexample.com%2F&locale=en-us",
         "Teams Safe Links", "https://example.com/"},
        {"https://www.google.com/url?sa=t&rct=j&q=&esrc=s&source=web&url=https%3A%2F%2Fexample.com%2Fa", "Google",
         "https://example.com/a"},
        {"https://google.co.uk/url?q=https://example.org/x&sa=D", "Google", "https://example.org/x"},
        {"https://l.facebook.com/l.php?u=https%3A%2F%2Fexample.com%2F&h=AT0x", "Facebook", "https://example.com/"},
        {"https://l.messenger.com/l.php?u=http%3A%2F%2Fexample.com%2F", "Facebook", "http://example.com/"},
        {"https://l.instagram.com/?u=https%3A%2F%2Fexample.com%2F&e=AT1", "Instagram", "https://example.com/"},
        {"https://slack-redir.net/link?url=https%3A%2F%2Fexample.com", "Slack", "https://example.com"},
        {"https://www.linkedin.com/redir/redirect?url=https%3A%2F%2Fexample%2Ecom&urlhash=ab", "LinkedIn",
         "https://example.com"},
        {"https://www.linkedin.com/safety/go/?url=https%3A%2F%2Fexample.com%2F&trk=x", "LinkedIn",
         "https://example.com/"},
        {"https://www.youtube.com/redirect?event=video_description&redir_token=x&q=https%3A%2F%2Fexample.com%2F&v=a",
         "YouTube", "https://example.com/"},
        {"https://out.reddit.com/t3_abc?url=https%3A%2F%2Fexample.com%2F&token=x", "Reddit", "https://example.com/"},
        {"https://steamcommunity.com/linkfilter/?u=https%3A%2F%2Fexample.com", "Steam", "https://example.com"},
        {"https://steamcommunity.com/linkfilter/?url=https%3A%2F%2Fexample.com", "Steam", "https://example.com"},
        {"https://duckduckgo.com/l/?uddg=https%3A%2F%2Fexample.com%2F&rut=abc", "DuckDuckGo", "https://example.com/"},
        {"https://vk.com/away.php?to=https%3A%2F%2Fexample.com%2F&cc_key=", "VK", "https://example.com/"},
        {"https://www.bing.com/ck/a?!&&p=abc&u=a1aHR0cHM6Ly9leGFtcGxlLmNvbS9wYWdlP3g9MQ&ntb=1", "Bing",
         "https://example.com/page?x=1"},
        // URL-safe base64 with "_" and without padding.
        {"https://www.bing.com/ck/a?u=a1aHR0cHM6Ly9leGFtcGxlLmNvbS_DvD9xPcOkfn4", "Bing",
         "https://example.com/\xC3\xBC?q=\xC3\xA4~~"},
        // Encoded twice: only the second decoding gives an address.
        {"https://l.facebook.com/l.php?u=https%253A%252F%252Fexample.com%252Fx%253Fy%253D1", "Facebook",
         "https://example.com/x?y=1"},
        // Upper-case scheme and host.
        {"HTTPS://L.FACEBOOK.COM/l.php?u=https%3A%2F%2Fexample.com%2F", "Facebook", "https://example.com/"},
        // Blanks and a line end around the address.
        {"https://vk.com/away.php?to=%20https%3A%2F%2Fexample.com%2F%0A", "VK", "https://example.com/"},
        // An address that browsers accept although it holds a blank and a stray "%": escaped.
        {"https://l.facebook.com/l.php?u=https%3A%2F%2Fexample.com%2F100%25%20sure", "Facebook",
         "https://example.com/100%25%20sure"},
        // The first occurrence of a parameter counts.
        {"https://l.instagram.com/?u=https%3A%2F%2Fone.example%2F&u=https%3A%2F%2Ftwo.example%2F", "Instagram",
         "https://one.example/"},
        // "q" gives no address, so "url" is tried.
        {"https://www.google.de/url?q=javascript%3Aalert(1)&url=https%3A%2F%2Fexample.com%2F", "Google",
         "https://example.com/"},
    };
    for (const auto& c : cases) {
        auto step = RedirectUnwrapper::unwrapOnce(url(c.link));
        // A missing step must end the test here, because the next lines dereference it.
        ASSERT_TRUE(step) << c.link;
        EXPECT_EQ(step->wrapper, c.wrapper) << c.link;
        EXPECT_EQ(step->url.absoluteString(), c.target) << c.link;
    }
}

TEST(RedirectUnwrapper, LeavesLinksThatAreNoUsableWrapper) {
    // Each link fails at one condition. Scheme, host, path and parameter name must all fit, and
    // the value must be a web address with a host of its own: a script, a relative path, an
    // address with an empty host, an empty value and a missing value are all refused. A refused
    // link gives no step at all, not one with an empty target.
    const char* links[] = {
        "https://example.com/?url=https%3A%2F%2Fexample.org%2F",
        "ftp://l.facebook.com/l.php?u=https%3A%2F%2Fexample.com%2F",
        "https://l.facebook.com/other.php?u=https%3A%2F%2Fexample.com%2F",  // path test
        "https://l.facebook.com/l.php?U=https%3A%2F%2Fexample.com%2F",      // names are case-sensitive
        "https://www.youtube.com/Redirect?q=https%3A%2F%2Fexample.com%2F",  // paths are case-sensitive
        "https://www.facebook.com/l.php?u=https%3A%2F%2Fexample.com%2F",    // not one of the listed hosts
        "https://l.facebook.com/l.php?u=javascript%3Aalert(1)",
        "https://l.facebook.com/l.php?u=%2Frelative%2Fpath",
        "https://l.facebook.com/l.php?u=https%3A%2F%2F%2Fpath-only",
        "https://l.facebook.com/l.php?u=",
        "https://l.facebook.com/l.php?u",
        "https://notvk.com/away.php?to=https%3A%2F%2Fexample.com%2F",  // "on" needs a dot before the domain
        "https://www.bing.com/ck/a?u=aHR0cHM6Ly9leGFtcGxlLmNvbS8",     // no "a1"
        "https://www.bing.com/ck/a?u=a1aHR0cHM6Ly9le*GFtcGxlLmNvbS8",  // stray character
    };
    for (const char* link : links) EXPECT_FALSE(RedirectUnwrapper::unwrapOnce(url(link))) << link;
}

TEST(RedirectUnwrapper, RecognisesOnlyTheSearchEnginesOwnRedirectorHosts) {
    // Accepted are google plus a known ending, such as "de", "com", "co.uk" or "com.au", with at
    // most "www" in front. The shape of the name is not enough: google.co.zz looks like
    // google.co.uk and is refused. Other subdomains such as mail are refused too, and so are names
    // that merely contain google. Empty labels are skipped, so "..google..com" reads as
    // google.com.
    const std::pair<const char*, bool> hosts[] = {
        {"google.com", true},
        {"www.google.com", true},
        {"google.de", true},
        {"www.google.co.uk", true},
        {"google.com.au", true},
        {"news.google.com", false},
        {"mail.google.com", false},
        {"google", false},
        {"google.co.uk.example", false},
        {"www.google", false},
        {"google.evil.example", false},
        {"google.evil.com", false},
        {"google.com.evil", false},
        {"google.co.zz", false},
        {"evil-google.com", false},
        {"google.example", false},
        {"a.www.google.com", false},
        {"..google..com", true},
    };
    for (auto [host, expected] : hosts) EXPECT_EQ(RedirectUnwrapper::isGoogle(host), expected) << host;

    // Path and parameter fit a Google redirect here, so only the host test can refuse the link.
    EXPECT_FALSE(RedirectUnwrapper::unwrapOnce(url("https://google.evil.example/url?q=https%3A%2F%2Fexample.com%2F")));
}

TEST(RedirectUnwrapper, RemovesNestedWrappersUpToTheDepthLimit) {
    // Wraps from the inside out: round 0 adds Safe Links, round 1 Google, and so on in turn. Each
    // round encodes the whole link again, which keeps the inner parameters apart from the outer
    // ones.
    auto wrapIn = [](std::string target, int times) {
        for (int i = 0; i < times; ++i)
            target =
                (i % 2 ? "https://www.google.com/url?q=" : "https://nam12.safelinks.protection.outlook.com/?url=") +
                encoded(target) + "&data=x";
        return target;
    };
    auto two = RedirectUnwrapper::unwrap(url(wrapIn("https://example.com/page", 2)));
    EXPECT_EQ(two.url.absoluteString(), "https://example.com/page");
    // Google was added last and is therefore the outer layer, so it is removed and listed first.
    EXPECT_EQ(two.steps, (std::vector<std::string>{"Google", "Safe Links"}));

    auto six = RedirectUnwrapper::unwrap(url(wrapIn("https://example.com/page", 6)));
    // Six layers meet a limit of five steps. What remains is the innermost layer, the Safe Links
    // one of round 0, which is the same link that a single round builds.
    EXPECT_EQ(six.steps.size(), 5u);
    EXPECT_EQ(six.url.absoluteString(), wrapIn("https://example.com/page", 1));

    // A "q" parameter on a host that is no wrapper changes nothing: no steps, and the link comes
    // back as it was.
    auto none = RedirectUnwrapper::unwrap(url("https://example.com/?q=1"));
    EXPECT_TRUE(none.steps.empty());
    EXPECT_EQ(none.url.absoluteString(), "https://example.com/?q=1");
}

TEST(RedirectUnwrapper, DecodesBingValues) {
    // The "a1" in front is a marker and not part of the base64 text. The missing padding is
    // accepted.
    EXPECT_EQ(RedirectUnwrapper::decodeBing("a1aHR0cHM6Ly9leGFtcGxlLmNvbS8"), "https://example.com/");
    // Valid base64 is not enough, as the decoded bytes must also form UTF-8 text.
    EXPECT_FALSE(
        RedirectUnwrapper::decodeBing("a1"
                                      "gA"));            // one byte 0x80: not UTF-8
    EXPECT_FALSE(RedirectUnwrapper::decodeBing("a1a"));  // a single character holds no byte
    // With nothing after the marker the result is an empty text, which differs from the empty
    // optional of a failed decoding.
    EXPECT_EQ(RedirectUnwrapper::decodeBing("a1"), "");
}
