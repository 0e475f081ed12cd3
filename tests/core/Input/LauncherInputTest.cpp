/*
 * Checks how text typed into the launcher becomes a URL. Text that reads as an address is
 * completed with http for local hosts and https for others, and what is no address goes into a
 * search template. The scheme and host rules that this decision needs are also tested by
 * themselves.
 */
#include "Input/LauncherInput.hpp"
#include "Settings/AppSettings.hpp"

#include <gtest/gtest.h>

using namespace qg;

namespace {
std::string addressText(std::string_view text) {
    auto url = LauncherInput::address(text);
    return url ? url->absoluteString() : "<none>";
}
}  // namespace

TEST(LauncherInput, AddressGivesLocalHostsHttpAndTheRestHttps) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"localhost", "http://localhost"},
        {"localhost:3000/x", "http://localhost:3000/x"},
        {"app.localhost", "http://app.localhost"},
        {"printer.local", "http://printer.local"},
        {"10.0.0.5", "http://10.0.0.5"},
        {"192.168.1.1:8080/admin?x=1", "http://192.168.1.1:8080/admin?x=1"},
        {"[::1]:8080/", "http://[::1]:8080/"},
        {"[fe80::1]", "http://[fe80::1]"},
        {"100.64.0.1", "http://100.64.0.1"},
        {"169.254.10.1", "http://169.254.10.1"},
        {"172.16.0.1", "http://172.16.0.1"},
        {"172.31.255.255", "http://172.31.255.255"},
        {"example.com", "https://example.com"},
        {"  Example.COM/path#frag \n", "https://Example.COM/path#frag"},
        {"example.com:8443/x", "https://example.com:8443/x"},
        {"alice@example.com", "https://alice@example.com"},
        {"8.8.8.8", "https://8.8.8.8"},
        {"100.128.0.1", "https://100.128.0.1"},
        {"172.15.0.1", "https://172.15.0.1"},
        {"172.32.0.1", "https://172.32.0.1"},
        {"300.1.1.1", "https://300.1.1.1"},
        {"[2001:db8::1]:443", "https://[2001:db8::1]:443"},
        {"bücher.de", "https://bücher.de"},
        {"例子.测试/路径", "https://例子.测试/路径"},
        {"file_v1.2", "https://file_v1.2"},
        {"https://example.com/a b", "<none>"},  // text with a blank is searched for
        {"https://example.com/100%", "https://example.com/100%25"},
        {"mailto:someone@example.org", "mailto:someone@example.org"},
        {"about:blank", "about:blank"},
        {"ftp://files.example/x", "ftp://files.example/x"},
        {"intranet", "<none>"},
        {"notes:remember milk", "<none>"},
        {"notes:later", "<none>"},
        {"two words.com", "<none>"},
        {"a..b", "<none>"},
        {".example.com", "<none>"},
        {"example.com.", "<none>"},
        {"exa$mple.com", "<none>"},
        {"", "<none>"},
        {" \t\n", "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(addressText(c.text), c.expected);
    }
}

TEST(LauncherInput, SchemeDetection) {
    struct Case {
        const char* text;
        bool scheme;
    };
    // With "://" any well-formed name is a scheme, and it may not begin with a digit. With a bare
    // colon only certain names count, such as mailto and tel; otherwise "example.com:8080" would
    // be read as the scheme example.com instead of a host and its port.
    const Case cases[] = {
        {"https://x", true},
        {"Custom+x.y-z://a", true},
        {"example.com:8080", false},
        {"mailto:a@b.c", true},
        {"TEL:+123", true},
        {"word:thing", false},
        {":x", false},
        {"1abc://x", false},
        {"no colon here", false},
        {"ab c://x", false},
        {"ÿ://x", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LauncherInput::hasScheme(c.text), c.scheme);
    }
}

TEST(LauncherInput, HostPartCutsUserPortAndPath) {
    // The path has to go before the user part is looked for: cutting at the last @ of the whole
    // text would leave "q". After the path is gone, the last @ leaves "host.example:81", and then
    // the port is cut.
    EXPECT_EQ(LauncherInput::hostPart("a@b@host.example:81/p@q"), "host.example");
    EXPECT_EQ(LauncherInput::hostPart("[::1]:8080/x"), "[::1]");
    // Without a closing bracket the text is cut at its first colon like any host with a port.
    EXPECT_EQ(LauncherInput::hostPart("[::1"), "[");
    EXPECT_EQ(LauncherInput::hostPart("host?x=y:1"), "host");
}

TEST(LauncherInput, NormalizeSearchesForWhatIsNoAddress) {
    // The rows below hold pointers into this string, so it has to stay alive and unchanged until
    // the loop is done.
    const std::string templ = "https://search.example/find?q=%s&lang=en";
    struct Case {
        const char* text;
        const char* templ;
        const char* expected;
    };
    // Every %s is replaced, and a template without one gets the words appended. An empty, blank or
    // unusable template falls back to the default search. In the words, & becomes %26 and +
    // becomes %2B, so that neither ends the query item nor reads as a blank. Blank text gives no
    // URL at all.
    const Case cases[] = {
        {"example.com", templ.c_str(), "https://example.com"},
        {"intranet", templ.c_str(), "https://search.example/find?q=intranet&lang=en"},
        {"two words", templ.c_str(), "https://search.example/find?q=two%20words&lang=en"},
        {"a&b=c+d?e#f/g;h:i@j$k,l!'()*~", templ.c_str(),
         "https://search.example/find?q=a%26b%3Dc%2Bd%3Fe%23f%2Fg%3Bh%3Ai%40j%24k%2Cl!'()*~&lang=en"},
        {"grüße", "https://s.example/?q=", "https://s.example/?q=gr%C3%BC%C3%9Fe"},
        {"x y", "https://s.example/%s/%s", "https://s.example/x%20y/x%20y"},
        {"x", "", "https://www.google.com/search?q=x"},
        {"x", " \t ", "https://www.google.com/search?q=x"},
        {"x", "not a url %s", "https://www.google.com/search?q=x"},
        {"  \n ", templ.c_str(), "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = LauncherInput::normalize(c.text, c.templ);
        EXPECT_EQ(url ? url->absoluteString() : "<none>", c.expected);
    }
}

TEST(LauncherInput, TheSettingsDefaultTemplateIsTheLaunchersDefault) {
    // If these differed, a fresh settings object and the launcher's own default would search in
    // different places.
    EXPECT_EQ(AppSettings().searchURL, LauncherInput::defaultSearchURL);
}
