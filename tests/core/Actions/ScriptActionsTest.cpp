#include "Actions/FocusFilter.hpp"
#include "Actions/ScriptActions.hpp"
#include "Actions/ScriptCommandLine.hpp"
#include "Actions/TargetEntity.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/DecodingError.hpp"
#include "support/CatalogTestSupport.hpp"
#include "support/Files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

BrowserTarget target(std::string browser, std::optional<std::string> profile = std::nullopt,
                     std::optional<std::string> container = std::nullopt, bool privateMode = false) {
    return {std::move(browser), std::move(profile), std::move(container), privateMode};
}

// Chromium with two profiles (the second signed in), Firefox with one, Surf without any.
BrowserCatalog catalog() {
    auto work = qgtest::profile("Profile 1", "Work");
    work.googleAccounts = {"me@work.example", "other@work.example"};
    return BrowserCatalog({
        qgtest::browser("chromium", "Chromium", BrowserFamily::chromium, "/usr/bin/chromium",
                        {qgtest::profile("Default", "Person 1"), work}),
        qgtest::browser("firefox-esr", "Firefox ESR", BrowserFamily::firefox, "/usr/bin/firefox-esr",
                        {qgtest::profile("default-esr", "default-esr")}),
        qgtest::browser("surf", "Surf", BrowserFamily::other, "/usr/bin/surf"),
    });
}

std::vector<std::string> names(const std::vector<TargetEntity>& entities) {
    std::vector<std::string> out;
    for (const auto& entity : entities) out.push_back(entity.name);
    return out;
}

}  // namespace

TEST(TargetEntities, IdIsTheTargetsCompactSortedJSON) {
    struct Case {
        BrowserTarget target;
        const char* id;
    };
    const Case cases[] = {
        {target("surf"), R"({"browser":"surf"})"},
        {target("firefox", "Work/Main", "Shopping", true),
         R"({"browser":"firefox","container":"Shopping","privateMode":true,"profile":"Work\/Main"})"},
        {target("chromium", "Profile 1", std::nullopt, false), R"({"browser":"chromium","profile":"Profile 1"})"},
        {target("bad\xff"), "bad\xff"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TargetEntities::id(c.target), c.id);
        if (c.target.browser != "bad\xff") {
            EXPECT_EQ(TargetEntities::target(c.id), c.target) << c.id;
        }
    }
    EXPECT_NE(TargetEntities::id(target("firefox", "a", std::nullopt, true)),
              TargetEntities::id(target("firefox", "a")));
    for (const char* bad : {"", "surf", "{}", R"({"browser":1})", R"({"profile":"x"})", "[1]"})
        EXPECT_EQ(TargetEntities::target(bad), std::nullopt) << bad;
}

TEST(TargetEntities, SuggestedInTheUsersOrderAndResolvedByBrowserAndProfile) {
    const auto all = catalog();
    AppSettings settings;
    settings.targetOrder = {target("surf"), target("chromium", "Profile 1")};
    settings.hiddenTargets = {target("chromium", "Default")};
    EXPECT_THAT(
        names(TargetEntities::suggested(all, settings)),
        ElementsAre("Surf", "Chromium — Work — me@work.example, other@work.example", "Firefox ESR — default-esr"));

    const std::string container = TargetEntities::id(target("firefox-esr", "default-esr", "Banking", true));
    const auto resolved = TargetEntities::resolve(
        {TargetEntities::id(target("surf")), "not json", TargetEntities::id(target("chromium", "Gone")), container,
         TargetEntities::id(target("chromium", "Default"))},
        all);
    ASSERT_EQ(resolved.size(), 3u);
    EXPECT_EQ(resolved[0].name, "Surf");
    EXPECT_EQ(resolved[1].id, container);
    EXPECT_EQ(resolved[2].id, TargetEntities::id(target("chromium", "Default")));
}

TEST(ScriptActions, RefuseWithTheirTexts) {
    auto failure = [](auto action) -> std::string {
        try {
            action();
        } catch (const ActionError& error) {
            return std::string(ActionFailures::name(error.failure)) + ": " + error.what();
        }
        return "done";
    };
    EXPECT_EQ(failure([] {
                  ScriptActions::webLinks({"mailto:a@b.example", "not a link"});
              }),
              "NotAWebLink: Not a web link (http or https).");
    EXPECT_EQ(failure([] { ScriptActions::webLink("ftp://files.example/a"); }),
              "NotAWebLink: Not a web link (http or https).");
    // A link longer than a command line can carry is refused before it is read, among others too.
    const std::string longest = "https://a.example/" + std::string(ScriptActions::maxLinkBytes - 18, 'a');
    const std::string tooLong = longest + "a";
    EXPECT_EQ(failure([&] {
                  ScriptActions::webLinks({"https://b.example/", tooLong});
              }),
              "TooLong: The link is longer than 131,071 bytes.");
    EXPECT_EQ(failure([&] { ScriptActions::webLink(tooLong); }), "TooLong: The link is longer than 131,071 bytes.");
    EXPECT_EQ(failure([&] { ScriptActions::removeTracking(tooLong); }),
              "TooLong: The link is longer than 131,071 bytes.");
    EXPECT_EQ(failure([&] { ScriptActions::webLink(longest); }), "done");
    EXPECT_EQ(failure([] { ScriptActions::target("{\"profile\":\"x\"}", false); }),
              "UnknownBrowser: This browser or profile is no longer available.");
    EXPECT_EQ(ActionFailures::text(ActionFailure::notReady), "QuillGate is still starting. Try again.");

    auto links = ScriptActions::webLinks({"mailto:a@b.example", "HTTPS://a.example/x", "http://b.example"});
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].absoluteString(), "HTTPS://a.example/x");
    // A private target stays private; a plain one becomes private when asked.
    EXPECT_TRUE(
        ScriptActions::target(TargetEntities::id(target("surf", std::nullopt, std::nullopt, true)), false).privateMode);
    EXPECT_TRUE(ScriptActions::target(TargetEntities::id(target("surf")), true).privateMode);
    EXPECT_FALSE(ScriptActions::target(TargetEntities::id(target("surf")), false).privateMode);
    EXPECT_EQ(ScriptActions::removeTracking("https://a.example/p?utm_source=x&id=1&fbclid=y"),
              "https://a.example/p?id=1");
}

// An action reads a link as a link handed to the application is: what the command line
// routes, an action routes as the same link.
TEST(ScriptActions, ReadLinksAsTheCommandLineDoes) {
    for (const std::string text : {"https://h.test/c d", "https://h.test/100%", "  https://h.test/x  ",
                                   "https://h.test/a\tb", "\thttps://h.test/y\n"}) {
        SCOPED_TRACE(text);
        const auto read = URL::parseLenient(text);
        ASSERT_TRUE(read);
        EXPECT_EQ(ScriptActions::webLink(text).absoluteString(), read->absoluteString());
        const auto links = ScriptActions::webLinks({text});
        ASSERT_EQ(links.size(), 1u);
        EXPECT_EQ(links[0].absoluteString(), read->absoluteString());
        EXPECT_NO_THROW(ScriptActions::removeTracking(text));
    }
}

TEST(FocusFilter, ValueAndDisplay) {
    const std::string surf = TargetEntities::id(target("surf"));
    EXPECT_EQ(FocusFilter::value(surf, true), (FocusDefault{target("surf"), true}));
    EXPECT_EQ(FocusFilter::value(std::nullopt, true), std::nullopt);
    EXPECT_EQ(FocusFilter::value(std::string("{broken"), false), std::nullopt);

    const TargetEntity entity{surf, "Surf"};
    EXPECT_EQ(FocusFilter::display(entity, true), (FocusFilter::Display{"Surf", "Always open there"}));
    EXPECT_EQ(FocusFilter::display(entity, false), (FocusFilter::Display{"Surf", "Suggested first in the picker"}));
    EXPECT_EQ(FocusFilter::display(std::nullopt, true), (FocusFilter::Display{"No browser", std::nullopt}));

    const std::vector<TargetEntity> available{{"a", "A"}, {"b", "B"}};
    EXPECT_THAT(names(FocusFilter::resolve({"b", "x", "a"}, available)), ElementsAre("B", "A"));
}

TEST(FocusFilter, WithoutAModelEditsSettingsJsonButNeverOneThatDoesNotDecode) {
    qgtest::TempDir dir;
    const auto file = dir / "settings.json";
    const FocusDefault focus{target("firefox-esr", "default-esr"), true};

    FocusFilter::applyToFile(file, focus);  // no file: the defaults and the Focus default
    AppSettings written = AppSettings::load(file);
    EXPECT_EQ(written.focusDefault, focus);
    EXPECT_EQ(written.alwaysAsk, AppSettings{}.alwaysAsk);

    FocusFilter::applyToFile(file, std::nullopt);
    EXPECT_EQ(AppSettings::load(file).focusDefault, std::nullopt);

    qgtest::writeFile(file, R"({"alwaysAsk": "yes"})");
    EXPECT_THROW(FocusFilter::applyToFile(file, focus), DecodingError);
    EXPECT_EQ(qgtest::readFile(file), R"({"alwaysAsk": "yes"})");
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.json.corrupt"));
}

TEST(ScriptCommandLine, ParsesVerbs) {
    struct Case {
        std::vector<std::string> arguments;
        const char* expected;  // "verb target urls private always" or "error: …"
    };
    auto describe = [](const std::vector<std::string>& arguments) {
        std::string error;
        auto line = ScriptCommandLine::parse(arguments, &error);
        if (!line) return "error: " + error;
        std::string out = std::to_string(static_cast<int>(line->verb)) + " " + line->target.value_or("-");
        for (const auto& url : line->urls) out += " " + url;
        if (line->privateWindow) out += " private";
        if (line->alwaysUse) out += " always";
        return out;
    };
    const Case cases[] = {
        {{"action", "open-url", "https://a.example", "--in", "surf", "--private"},
         R"(1 {"browser":"surf"} https://a.example private)"},
        {{"action", "open-urls", "https://a.example", "https://b.example"}, "0 - https://a.example https://b.example"},
        {{"action", "set-alternative"}, "5 -"},
        {{"focus", "set", R"({"browser":"surf","profile":"p"})", "--always"},
         R"(7 {"browser":"surf","profile":"p"} always)"},
        {{"focus", "clear"}, "8 -"},
        {{"action", "--help"}, "10 -"},
        {{"action", "open-url", "https://a.example"}, "error: action open-url: --in TARGET is missing"},
        {{"action", "open-url", "https://a.example", "--in"}, "error: --in needs a TARGET"},
        {{"action", "targets", "--private"}, "error: action targets: an option it does not take"},
        {{"action", "remove-tracking"}, "error: action remove-tracking: wrong number of arguments"},
        {{"focus", "set", "{broken"}, "error: focus set: not a browser target: {broken"},
        {{"action", "open-browser", "{broken"}, "2 {broken"},
        {{"focus", "open"}, "error: unknown verb: focus open"},
        {{"action"}, "error: action needs a verb"},
        {{"action", "targets", "--bogus"}, "error: unknown option: --bogus"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(c.arguments), c.expected);
    EXPECT_THAT(ScriptCommandLine::usage(), HasSubstr("quillgate focus set TARGET"));
}
