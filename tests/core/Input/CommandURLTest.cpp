#include "Input/AppURLCommand.hpp"
#include "Input/ServiceInput.hpp"

#include <gtest/gtest.h>

using namespace qg;

namespace {

// Keeps order and repeats, so a comparison with the expected list also checks the sequence of the
// links and the removal of duplicates.
std::vector<std::string> texts(const std::vector<URL>& urls) {
    std::vector<std::string> out;
    for (const auto& url : urls) out.push_back(url.absoluteString());
    return out;
}

// "open:a b", "pick:a", "settings", "import", or "<none>".
std::string describe(const std::optional<AppURLCommand>& command) {
    if (!command) return "<none>";
    auto join = [](const std::vector<URL>& urls) {
        std::string out;
        for (const auto& url : urls) out += (out.empty() ? "" : " ") + url.absoluteString();
        return out;
    };
    if (auto* open = std::get_if<AppURLCommand::Open>(&command->value)) return "open:" + join(open->urls);
    if (auto* pick = std::get_if<AppURLCommand::Pick>(&command->value)) return "pick:" + join(pick->urls);
    if (std::holds_alternative<AppURLCommand::ImportSettings>(command->value)) return "import";
    if (std::holds_alternative<AppURLCommand::Launcher>(command->value)) return "launcher";
    if (std::holds_alternative<AppURLCommand::Bounce>(command->value)) return "bounce";
    // Reached by elimination: an alternative that is not tested for above would also read as
    // "settings", so a new one needs its own line before this.
    return "settings";
}

std::string parsed(const std::string& text) {
    auto url = URL::parse(text);
    if (!url) return "<unparsable>";
    return describe(AppURLCommand::parse(*url));
}

}  // namespace

TEST(AppURLCommand, ParsesCommandsAndTheirLinks) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Scheme and command name match in any case, but the item name does not: "URL=y.example" is
    // passed over. Repeated url items are kept, whereas a link in the text that is already present
    // is not added again: url=a.example with the text "see a.example and b.example, c.example"
    // gives a, b, c. A plus sign stays a plus and is not read as a blank.
    const Case cases[] = {
        {"quillgate://open?url=https%3A%2F%2Fexample.com%2Fa", "open:https://example.com/a"},
        {"QuillGate://PICK?url=example.com", "pick:https://example.com"},
        {"quillgate://settings?url=example.com", "settings"},
        {"quillgate://Settings", "settings"},
        {"quillgate://import", "import"},
        {"quillgate://launcher", "launcher"},
        {"QuillGate://Bounce", "bounce"},
        {"quillgate://open?url=printer.local%2Fstatus", "open:http://printer.local/status"},
        {"quillgate://open?url=a.example&url=a.example&url=b.example",
         "open:https://a.example https://a.example https://b.example"},
        {"quillgate://open?url=https://e.com/?q=a+b", "open:https://e.com/?q=a+b"},
        {"quillgate://open?url=https://e.com/%3Fq%3Da%2Bb", "open:https://e.com/?q=a+b"},
        {"quillgate://open?url=a.example&text=see%20a.example%20and%20b.example%2C%20c.example",
         "open:https://a.example https://b.example https://c.example"},
        {"quillgate://pick?source=com.example.chat&text=(https://x.example/p)&URL=y.example&url",
         "pick:https://x.example/p"},
        {"quillgate://open?url=mailto:a@b.example", "<none>"},
        {"quillgate://open?url=two%20words.example", "<none>"},
        // Link items that browsers accept although not well-formed: read as they read them.
        {"quillgate://open?url=https%3A%2F%2Fx.test%2Fa%20b%3Fq%3D100%25", "open:https://x.test/a%20b?q=100%25"},
        {"quillgate://open?url=ftp://files.example", "<none>"},
        {"quillgate://open?url=", "<none>"},
        {"quillgate://open", "<none>"},
        {"quillgate://open?text=nothing%20here", "<none>"},
        {"quillgate://frobnicate?url=example.com", "<none>"},
        {"quillgate:open?url=example.com", "<none>"},
        {"https://open?url=example.com", "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parsed(c.text), c.expected);
    }
}

TEST(AppURLCommand, TakesAtMostTwentyLinksFromOneCommand) {
    // The url item takes the first place and the first text fills the other nineteen with w0 to
    // w18, which makes twenty. The rest of that text, its repetition and extra.example come too
    // late, so the last link shows that the cut falls in the middle of a text.
    std::string text = "quillgate://open?url=first.example";
    std::string words;
    for (int i = 0; i < 30; ++i) words += "w" + std::to_string(i) + ".example%20";
    text += "&text=" + words + "&text=" + words + "&text=extra.example";
    auto command = AppURLCommand::parse(*URL::parse(text));
    ASSERT_TRUE(command);
    // A reference into the command, which therefore has to outlive it; std::get throws if the
    // command is another alternative than Open.
    auto& urls = std::get<AppURLCommand::Open>(command->value).urls;
    ASSERT_EQ(urls.size(), ServiceInput::maxURLs);
    EXPECT_EQ(urls.front().absoluteString(), "https://first.example");
    EXPECT_EQ(urls.back().absoluteString(), "https://w18.example");

    std::string many = "quillgate://pick?";
    // The same limit for Pick, this time reached with url items alone: 25 are given.
    for (int i = 0; i < 25; ++i) many += "url=u" + std::to_string(i) + ".example&";
    auto pick = AppURLCommand::parse(*URL::parse(many));
    ASSERT_TRUE(pick);
    EXPECT_EQ(std::get<AppURLCommand::Pick>(pick->value).urls.size(), ServiceInput::maxURLs);
}

TEST(AppURLCommand, EqualityAndHashFollowCaseAndLinks) {
    auto a = AppURLCommand::parse(*URL::parse("quillgate://open?url=a.example&url=b.example"));
    // The same two links as in the first command, but found in a text: where a link came from is
    // not part of the value. Order and command name are, as the two inequalities below show.
    auto b = AppURLCommand::parse(*URL::parse("quillgate://open?text=a.example%20b.example"));
    auto reversed = AppURLCommand::parse(*URL::parse("quillgate://open?url=b.example&url=a.example"));
    auto pick = AppURLCommand::parse(*URL::parse("quillgate://pick?url=a.example&url=b.example"));
    EXPECT_EQ(a, b);
    // Equal commands must hash alike, or unordered containers would hold both.
    EXPECT_EQ(std::hash<AppURLCommand>{}(*a), std::hash<AppURLCommand>{}(*b));
    EXPECT_NE(a, reversed);
    EXPECT_NE(a, pick);
}

TEST(ServiceInput, FindsLinksInText) {
    struct Case {
        const char* text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"Read https://example.com/a.", {"https://example.com/a"}},
        {"(see example.com/page)", {"https://example.com/page"}},
        {"wiki: https://en.example.org/wiki/Foo_(bar)!", {"https://en.example.org/wiki/Foo_(bar)"}},
        {"«example.org», “quoted.example”, ‘single.example’;",
         {"https://example.org", "https://quoted.example", "https://single.example"}},
        {"<https://a.example/x>", {"https://a.example/x"}},
        {"one\u00A0two.example\tthree.example\u2028four.example",
         {"https://two.example", "https://three.example", "https://four.example"}},
        {"a.example A.example a.example", {"https://a.example", "https://A.example"}},
        {"release 1.2 and notes.txt", {"https://1.2", "https://notes.txt"}},
        {"localhost:8080 and 10.1.2.3/x", {"http://localhost:8080", "http://10.1.2.3/x"}},
        {"ftp://files.example mailto:x@y.example javascript:alert(1)", {}},
        {"write to alice@example.com or bank.example@evil.example/login", {}},
        {"https://user@host.example/ is explicit", {"https://user@host.example/"}},
        {"example.com/path@version", {"https://example.com/path@version"}},
        {"no links here", {}},
        {" \n\t ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(texts(ServiceInput::urls(c.text)), c.expected);
    }
}

TEST(ServiceInput, StopsAtTwentyLinks) {
    std::string text;
    for (int i = 0; i < 25; ++i) text += "host" + std::to_string(i) + ".example ";
    auto urls = ServiceInput::urls(text);
    // The number is written out, so a change of the limit shows up here. Of host0 to host24 the
    // first twenty stay, ending with host19.
    ASSERT_EQ(urls.size(), 20u);
    EXPECT_EQ(urls.back().absoluteString(), "https://host19.example");
}

TEST(ServiceInput, TrimPunctuation) {
    struct Case {
        const char* word;
        const char* expected;
    };
    // A closing bracket at the end goes only if nothing inside the word opens it: "a_(b))" loses
    // one, "a_(b)" none. Trimming repeats until nothing more comes off, so "x)!)" ends as "x". A
    // full stop that carries a combining accent counts as a different character and stays.
    const Case cases[] = {
        {"example.com.", "example.com"},
        {"(example.com)", "example.com"},
        {"example.com/a_(b)", "example.com/a_(b)"},
        {"example.com/a_(b))", "example.com/a_(b)"},
        {"example.com/[x]]]", "example.com/[x]"},
        {"{x}}>", "x"},
        {"\"'«“‘x’”»'\".,;:!?", "x"},
        {"x)!)", "x"},
        {"...", ""},
        {"", ""},
        {"x.\u0301", "x.\u0301"},
        {"e\u0301.", "e\u0301"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(ServiceInput::trimPunctuation(c.word), c.expected);
    }
}
