#include "Input/AppURLCommand.hpp"
#include "Input/SharedContent.hpp"
#include "support/Files.hpp"
#include "support/Links.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using ::testing::ElementsAre;

namespace {

std::string command(const SharedContent& content, const std::optional<std::string>& source = std::nullopt,
                    std::string_view name = "open") {
    return content.commandURL(name, source).value_or("<none>");
}

// The decoded value of every item of the URL, "name=value".
std::vector<std::string> decodedItems(const std::string& text) {
    std::vector<std::string> out;
    // value_or returns a vector by value, which the loop keeps alive, so it does not matter that
    // the URL it was read from is gone by then.
    for (const auto& item : qgtest::url(text).queryItems().value_or(std::vector<QueryItem>{}))
        out.push_back(item.name + "=" + item.value.value_or("<no value>"));
    return out;
}

}  // namespace

TEST(SharedContent, BuildsOneCommandURL) {
    struct Case {
        SharedContent content;
        std::optional<std::string> source;
        const char* expected;
    };
    // File links are left out, in any letter case, and nothing is built if no link or text
    // remains. Texts are joined by line breaks and then trimmed at the outer ends only: "  one two
    // " and "three\n" give "one two \nthree", with the inner blank kept. An empty text between two
    // others leaves an empty line. An empty source is still written, unlike a missing one.
    const Case cases[] = {
        {{{"https://example.org/a"}, {}},
         "org.gnome.Nautilus",
         "quillgate://open?url=https%3A%2F%2Fexample.org%2Fa"
         "&source=org.gnome.Nautilus"},
        {{{"file:///tmp/a.txt", "FILE:///tmp/b"}, {}}, std::nullopt, "<none>"},
        {{{"file:///tmp/a.txt", "https://a.example", "http://b.example"}, {"note"}},
         std::nullopt,
         "quillgate://open?url=https%3A%2F%2Fa.example&url=http%3A%2F%2Fb.example&text=note"},
        {{{"mailto:a@b.example"}, {}}, std::nullopt, "quillgate://open?url=mailto%3Aa%40b.example"},
        {{{"https://a.example", "https://a.example"}, {}},
         std::nullopt,
         "quillgate://open?url=https%3A%2F%2Fa.example&url=https%3A%2F%2Fa.example"},
        {{{}, {" \n", "\t"}}, std::nullopt, "<none>"},
        {{{}, {"  one two ", "three\n"}}, std::nullopt, "quillgate://open?text=one%20two%20%0Athree"},
        {{{}, {"a", "", "b"}}, std::nullopt, "quillgate://open?text=a%0A%0Ab"},
        {{{}, {"a"}}, "", "quillgate://open?text=a&source="},
        {{{}, {"\u00a0a\u2003"}}, std::nullopt, "quillgate://open?text=a"},
    };
    for (const auto& c : cases) EXPECT_EQ(command(c.content, c.source), c.expected);
    EXPECT_EQ(command({{"https://a.example"}, {}}, std::nullopt, "pick"),
              "quillgate://pick?url=https%3A%2F%2Fa.example");
}

TEST(SharedContent, EncodesEveryValueSoItReadsBackUnchanged) {
    EXPECT_EQ(ShareEncoding::value("aZ09-._~!'()*"), "aZ09-._~!'()*");
    EXPECT_EQ(ShareEncoding::value("&=+?#/;:@$,% \n\"<>[]\\^`{|}"),
              "%26%3D%2B%3F%23%2F%3B%3A%40%24%2C%25%20%0A%22%3C%3E%5B%5D%5C%5E%60%7B%7C%7D");
    EXPECT_EQ(ShareEncoding::value("é→"), "%C3%A9%E2%86%92");

    // Each value holds characters that would break a careless encoding. The % of %41 has to be
    // escaped itself, so that it reads back as %41 and not as A; the & in the source has to stay
    // inside its value, or a second source item would appear.
    const std::string link = "https://example.org/a b?q=a+b&x=%41=1#frag";
    const std::string text = "see https://example.org/b + more & less = #1 100%\nnext line: ünïcödé";
    const std::string source = "org.example.App&source=evil";
    SharedContent content{{link, "https://example.org/c?n=1&m=2"}, {text}};
    auto built = content.commandURL("open", source);
    ASSERT_TRUE(built);
    // ElementsAre also fixes number and order, so a value that split into two items would fail.
    EXPECT_THAT(decodedItems(*built),
                ElementsAre("url=" + link, "url=https://example.org/c?n=1&m=2", "text=" + text, "source=" + source));
    // The command parser takes the links as they were shared (the blank escaped, as
    // browsers do), then the one in the text.
    auto parsed = AppURLCommand::parse(qgtest::url(*built));
    ASSERT_TRUE(parsed);
    auto* open = std::get_if<AppURLCommand::Open>(&parsed->value);
    ASSERT_NE(open, nullptr);
    std::vector<std::string> links;
    for (const auto& url : open->urls) links.push_back(url.absoluteString());
    EXPECT_THAT(links, ElementsAre("https://example.org/a%20b?q=a+b&x=%41=1#frag", "https://example.org/c?n=1&m=2",
                                   "https://example.org/b"));
}

TEST(SharedContent, SortsCommandLineItems) {
    qgtest::TempDir dir;
    dir.write("page.url", "[InternetShortcut]\r\nURL=https://example.org/from-url\r\n");
    dir.write("link.desktop", "[Desktop Entry]\nName=Page\nType=Link\nURL=https://example.org/from-desktop\n");
    // Has a URL but is no link: the Type decides, so the file itself is shared.
    dir.write("app.desktop", "[Desktop Entry]\nName=App\nType=Application\nExec=app\nURL=https://example.org/no\n");
    dir.write("notes.txt", "https://example.org/in-notes\n");
    const std::string base = "file://" + dir.path.string();
    struct Case {
        std::string item;
        std::vector<std::string> urls;
        std::vector<std::string> texts;
    };
    // Names are looked up in the given folder. A file that exists becomes a file link, or the link
    // inside it if it is a link file; "missing.url" does not exist and stays text. A file link to
    // another computer is passed on unread, even though it ends in .url.
    const Case cases[] = {
        {"https://example.org/a", {"https://example.org/a"}, {}},
        {"mailto:someone@example.org", {"mailto:someone@example.org"}, {}},
        {"see https://example.org/b", {}, {"see https://example.org/b"}},
        {"example.org", {}, {"example.org"}},
        {"", {}, {""}},
        {"page.url", {"https://example.org/from-url"}, {}},
        {base + "/link.desktop", {"https://example.org/from-desktop"}, {}},
        {"./app.desktop", {base + "/app.desktop"}, {}},
        {"notes.txt", {base + "/notes.txt"}, {}},
        {"file://elsewhere.example/page.url", {"file://elsewhere.example/page.url"}, {}},
        {"missing.url", {}, {"missing.url"}},
    };
    for (const auto& c : cases) {
        SharedContent content;
        content.addItem(c.item, dir.path);
        EXPECT_EQ(content.urls, c.urls) << c.item;
        EXPECT_EQ(content.texts, c.texts) << c.item;
    }
}

TEST(SharedContent, ReadsLinkFiles) {
    struct Case {
        const char* text;
        std::optional<std::string> link;
    };
    // The URL counts only within [InternetShortcut], or within [Desktop Entry] together with
    // Type=Link; before any section or in another one it is ignored. The first URL wins over a
    // later one, blanks around the equals sign and value are dropped, and a byte order mark or
    // carriage returns do no harm.
    const Case cases[] = {
        {"\xEF\xBB\xBF[InternetShortcut]\r\nURL=https://a.example/x?y=1\r\nIconIndex=0\r\n", "https://a.example/x?y=1"},
        {"[{000214A0-0000-0000-C000-000000000046}]\nProp3=19,11\n[InternetShortcut]\nURL=https://b.example\n",
         "https://b.example"},
        {"# made by hand\n[Desktop Entry]\nType=Link\nURL = https://c.example \nURL=https://later.example\n",
         "https://c.example"},
        {"[Desktop Entry]\nType=Application\nURL=https://d.example\n", std::nullopt},
        {"[Desktop Entry]\nType=Link\n", std::nullopt},
        {"[Other]\nURL=https://e.example\n", std::nullopt},
        {"URL=https://f.example\n", std::nullopt},
        {"just text", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LinkFile::link(c.text), c.link) << c.text;
}
