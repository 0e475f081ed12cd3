/*
 * Checks how stored Velja preferences are read into typed values, from single browser references,
 * modifier keys and conditions up to rules, whole preference sets and files on disk. The reading
 * is lenient: a value may come as text, dictionary, JSON inside text or raw bytes, and what cannot
 * be understood gives no value or is counted, without stopping the rest. Only loading a file
 * reports failure by exception, with a kind and a message for the user.
 */
#include "Import/VeljaPreferences.hpp"
#include "support/Files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace qg;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using Ref = VeljaBrowserRef;

TEST(VeljaPreferencesTest, BrowserReferencesInEveryForm) {
    struct Case {
        json value;
        std::optional<Ref> expected;
    };
    // Markers are matched in exact letter case after trimming, and a marker drops any profile
    // beside it. An id needs a dot, so “chrome” alone is refused. Once one separator splits the
    // text the rest is profile: “::” leaves “a|b” whole. A profile in the outer dictionary wins
    // over one inside the identifier, so “Outer” replaces “Inner”. An empty profile, as after “#”,
    // counts as none.
    std::vector<Case> cases{
        {" com.tolvaskar.Velja.promptMarker\n", Ref::prompt()},
        {"com.tolvaskar.Velja.defaultBrowserMarker", Ref::systemDefault()},
        {"com.tolvaskar.Velja.selectAppMarker", Ref::unset()},
        {"com.tolvaskar.Velja.PROMPTMARKER", Ref::app("com.tolvaskar.Velja.PROMPTMARKER")},
        {"com.google.Chrome?profile=Work%20Stuff", Ref::app("com.google.Chrome", "Work Stuff")},
        {"com.google.Chrome?profile=100%", Ref::app("com.google.Chrome", "100%")},  // undecodable: as written
        {"com.google.Chrome::Profile 2", Ref::app("com.google.Chrome", "Profile 2")},
        {"com.google.Chrome|p", Ref::app("com.google.Chrome", "p")},
        {"com.google.Chrome#", Ref::app("com.google.Chrome")},
        {"org.mozilla.firefox::a|b", Ref::app("org.mozilla.firefox", "a|b")},  // later separators not tried
        {"chrome", std::nullopt},
        {"chrome::Work", std::nullopt},
        {"com.exa mple", std::nullopt},
        {"org.müller-app_x.y1", Ref::app("org.müller-app_x.y1")},
        {"", std::nullopt},
        {json::object({{"bundleID", "com.brave.Browser"}, {"profileDirectory", "Default"}}),
         Ref::app("com.brave.Browser", "Default")},
        {json::object({{"profile", "x"}}), std::nullopt},
        {json::object({{"id", "com.tolvaskar.Velja.promptMarker"}, {"profile", "x"}}), Ref::prompt()},
        {R"({"bundleIdentifier": "com.google.Chrome::Inner", "profileName": "Outer"})",
         Ref::app("com.google.Chrome", "Outer")},
        {json::binary({'"', 'a', '.', 'b', '"'}), Ref::app("a.b")},
        {json::binary({0xFF, 0x00}), std::nullopt},
        {7, std::nullopt},
        {json(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(Ref::parse(c.value), c.expected);
    }
}

TEST(VeljaPreferencesTest, ModifierFlagsAndNames) {
    // Bit positions as in AppKit's modifier flags. Option is 1 << 19 and Command 1 << 20.
    constexpr int64_t shift = 1 << 17, control = 1 << 18, option = 1 << 19, command = 1 << 20;
    struct Case {
        json value;
        std::optional<AlternativeModifier> expected;
    };
    // The four known bits are picked out first and must then equal a supported combination
    // exactly. So 0x100 beside Option and Command does no harm, while an added Shift or Control
    // gives no value. Names must match in letter case, and a Boolean is not taken as a number.
    std::vector<Case> cases{
        {option, AlternativeModifier::option},
        {option | command | 0x100, AlternativeModifier::commandOption},  // other bits ignored
        {shift | option, AlternativeModifier::shiftOption},
        {shift | command, AlternativeModifier::shiftCommand},
        {shift | option | command, std::nullopt},
        {control | option, std::nullopt},
        {shift, std::nullopt},
        {"shiftOption", AlternativeModifier::shiftOption},
        {"off", AlternativeModifier::off},
        {"Option", std::nullopt},
        {true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(VeljaPreferences::modifier(c.value), c.expected);
    }
}

TEST(VeljaPreferencesTest, MatchersInBothShapes) {
    using K = VeljaMatcher::Kind;
    struct Case {
        json value;
        std::optional<VeljaMatcher> expected;
    };
    // In the first shape the key is the kind and its value is text or a dictionary with “_0”. In
    // the second, “kind” or “type” names it and “value” or “string” holds the pattern. A host
    // entry without usable text is passed over, so the urlContains beside it is found.
    std::vector<Case> cases{
        {{{"hostSuffix", {{"_0", "example.com"}}}}, VeljaMatcher{K::hostSuffix, "example.com"}},
        {{{"host", " a.example "}}, VeljaMatcher{K::host, " a.example "}},  // kept as stored
        {{{"host", {{"other", 1}}}, {"urlContains", "x"}}, VeljaMatcher{K::urlContains, "x"}},
        {{{"kind", "urlContains"}, {"value", "/path"}}, VeljaMatcher{K::urlContains, "/path"}},
        {{{"type", "regularExpression"}, {"string", "^a"}}, VeljaMatcher{K::regularExpression, "^a"}},
        {{{"kind", "URLContains"}, {"value", "x"}}, std::nullopt},
        {{{"kind", "host"}}, std::nullopt},
        {R"({"urlPrefix": "https://a.example"})", VeljaMatcher{K::urlPrefix, "https://a.example"}},
        {"host", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(VeljaMatcher::parse(c.value), c.expected);
    }
}

// One damaged entry must not cost the user the other rules, so bad entries are counted and reading
// goes on.
TEST(VeljaPreferencesTest, RulesReadLenientlyAndCountTheUnreadable) {
    // The rule list sits one level down, under a second “rules” key. The remaining keys test
    // settings that are reported but not imported, and one that is not known at all.
    json root = {
        {"rules",
         {{"rules", json::array({
                        json::object(),
                        {{"name", "B"}, {"enabled", false}, {"isEnabled", "no"}, {"browser", 5}, {"app", "a.b"}},
                        {{"transformScript", " \n\t"}},
                        {{"transformScript", "x"}, {"isTransformScriptEnabled", false}},
                        {{"transformScript", "x"},
                         {"sourceApps", json::array({"raw text", 3, {{"bundleID", "c.d"}}, R"({"bundleID": "e.f"})"})}},
                        4,
                        "not a rule",
                    })}}},
        {"unrelated", 1},
        {"isHistoryEnabled", true},
        {"promptShowBrowserNames", json::array({1, 2, 3})},
        {"removeMailtoOnClipboard", json::binary({1})},
        {"hideMenuBarIcon", 1},
    };
    auto prefs = VeljaPreferences::read(root);
    // Seven entries, of which the number and the plain text cannot be rules. The empty dictionary
    // can: it gives a rule with default values.
    ASSERT_EQ(prefs.rules.size(), 5u);
    EXPECT_EQ(prefs.unreadableRules, 2);
    EXPECT_EQ(prefs.rules[0], VeljaRule{});
    EXPECT_EQ(prefs.rules[1].title, "B");
    EXPECT_FALSE(prefs.rules[1].isEnabled);           // "enabled" is the first Boolean
    EXPECT_EQ(prefs.rules[1].browser, std::nullopt);  // "browser" present: no fall back to "app"
    EXPECT_FALSE(prefs.rules[2].hasTransformScript);  // blanks only
    EXPECT_FALSE(prefs.rules[3].hasTransformScript);  // switched off
    EXPECT_TRUE(prefs.rules[4].hasTransformScript);
    // Text entries stay exactly as stored, even when they look like JSON. A dictionary gives its
    // identifier, and the number is dropped.
    EXPECT_EQ(prefs.rules[4].sourceApps, (std::vector<std::string>{"raw text", "c.d", R"({"bundleID": "e.f"})"}));
    using Pair = std::pair<std::string, std::string>;
    // The order is the reader's own, not that of the input: nlohmann::json sorts object keys,
    // which would put promptShowBrowserNames second. Values are shortened to “on”, “data” or a
    // count, and the unknown key is left out.
    EXPECT_EQ(prefs.unsupported, (std::vector<Pair>{{"isHistoryEnabled", "on"},
                                                    {"removeMailtoOnClipboard", "data"},
                                                    {"promptShowBrowserNames", "3 item(s)"}}));
    EXPECT_TRUE(prefs.flags.empty());  // a number is no Boolean

    // A key the reader does not know leaves no trace, so the result equals empty preferences. The
    // planner then says there is nothing to import.
    EXPECT_EQ(VeljaPreferences::read({{"unrelated", "x"}}), VeljaPreferences{});
}

TEST(VeljaPreferencesTest, PreferredBrowsersAsJSONText) {
    // The list may be stored as JSON text instead of an array. The number in it is dropped and its
    // neighbours keep their order.
    auto prefs = VeljaPreferences::read({{"preferredBrowsers", R"(["a.b", 3, "c.d::P"])"}});
    EXPECT_EQ(prefs.preferredBrowsers, (std::vector{Ref::app("a.b"), Ref::app("c.d", "P")}));
}

TEST(VeljaPreferencesTest, LoadingFailures) {
    qgtest::TempDir dir;
    auto missing = dir / "none.plist";
    // FAIL() returns from the test, so a load that wrongly succeeds ends it here. An exception of
    // another type is not caught and fails the test as well.
    try {
        VeljaPreferences::load(missing);
        FAIL();
    } catch (const VeljaImportError& error) {
        EXPECT_EQ(error.kind(), VeljaImportError::Kind::notFound);
        EXPECT_THAT(error.what(), HasSubstr("No Velja settings found at " + missing.string()));
    }
    // A well-formed property list whose top level is an array: the kind is invalid, not
    // unreadable, because the file itself could be read.
    auto array = dir.write("array.plist", "<plist><array><string>x</string></array></plist>");
    try {
        VeljaPreferences::load(array);
        FAIL();
    } catch (const VeljaImportError& error) {
        EXPECT_EQ(error.kind(), VeljaImportError::Kind::invalid);
        EXPECT_THAT(error.what(), HasSubstr("(not a dictionary)"));
    }
    auto fifo = dir / "fifo.plist";
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // A loader that opened it that way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    try {
        VeljaPreferences::load(fifo);  // must not wait for a writer
        FAIL();
    } catch (const VeljaImportError& error) {
        EXPECT_EQ(error.kind(), VeljaImportError::Kind::unreadable);
    }
    // Root may read files whatever their permission bits say, so the load would succeed and the
    // check has to be left out.
    if (::geteuid() != 0) {
        auto locked = dir.write("locked.plist", "<plist><dict/></plist>");
        std::filesystem::permissions(locked, std::filesystem::perms::none);
        try {
            VeljaPreferences::load(locked);
            FAIL();
        } catch (const VeljaImportError& error) {
            EXPECT_EQ(error.kind(), VeljaImportError::Kind::unreadable);
            EXPECT_THAT(error.what(), HasSubstr("Check that your user may read the file"));
            // The advice must fit this platform, so the message may not mention macOS.
            EXPECT_THAT(error.what(), Not(HasSubstr("macOS")));
        }
    }
}
