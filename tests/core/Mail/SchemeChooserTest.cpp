#include "Catalog/DesktopEntries.hpp"
#include "Launch/LaunchError.hpp"
#include "Mail/SchemeApps.hpp"
#include "Mail/SchemeChooser.hpp"
#include "support/CatalogTestSupport.hpp"
#include "support/Files.hpp"
#include "support/Links.hpp"
#include "support/PrivateXdg.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using namespace qgtest;
using ::testing::ElementsAre;

namespace {

DesktopEntry entry(const std::string& id, const std::string& mimeTypes) {
    return *DesktopEntry::parse(
        "[Desktop Entry]\nType=Application\nName=" + id + " app\nExec=/opt/" + id + " %u\nMimeType=" + mimeTypes + "\n",
        id, "/apps/" + id + ".desktop");
}

const std::vector<DesktopEntry> entries{
    entry("dialer", "x-scheme-handler/tel;"),
    entry("chromium", "text/html;x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/tel;"),
    entry("quillgate", "x-scheme-handler/tel;x-scheme-handler/http;"),
    entry("quillgate-share", "x-scheme-handler/tel;"),
    entry("softphone", "x-scheme-handler/TEL;x-scheme-handler/tel;"),
    entry("dialer", "x-scheme-handler/sms;"),  // a later file of a seen id is hidden
    entry("notes", "text/plain;"),
};

}  // namespace

TEST(SchemeApps, DeclaringAndAvailable) {
    EXPECT_THAT(SchemeApps::ids(SchemeApps::declaring(entries, "TEL", false)), ElementsAre("dialer", "softphone"));
    EXPECT_THAT(SchemeApps::ids(SchemeApps::declaring(entries, "tel", true)),
                ElementsAre("dialer", "chromium", "softphone"));
    EXPECT_TRUE(SchemeApps::declaring(entries, "sms", false).empty());
    // Extra applications follow once each, when installed.
    EXPECT_THAT(
        SchemeApps::ids(SchemeApps::available(entries, "tel", false, {"softphone", "notes", "missing", "chromium"})),
        ElementsAre("dialer", "softphone", "notes", "chromium"));
    EXPECT_EQ(SchemeApps::declaring(entries, "tel", false).front().name, "dialer app");
}

TEST(SchemeApps, TheApplicationsALinkFinallyReaches) {
    struct Case {
        const char* name;
        std::optional<std::string> handler;
        std::vector<std::string> reached;
    };
    for (const Case& c :
         {Case{"no handler", std::nullopt, {}}, Case{"a handler's file name", "softphone.desktop", {"softphone"}},
          Case{"a handler's id", "dialer", {"dialer"}}, Case{"a handler not installed", "gone.desktop", {}},
          Case{"a web browser", "chromium.desktop", {}},
          Case{"ours: what it hands on to", "quillgate.desktop", {"dialer", "softphone"}},
          Case{"our share program", "quillgate-share", {"dialer", "softphone"}}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SchemeApps::ids(SchemeApps::reachedBy(c.handler, entries, "tel")), c.reached);
    }
    // Ours, with nothing to hand on to.
    EXPECT_TRUE(SchemeApps::reachedBy("quillgate.desktop", entries, "sms").empty());
}

TEST(SchemeChooser, Decisions) {
    const std::vector<SchemeApps::App> three{{"a", "A"}, {"b", "B"}, {"c", "C"}};
    SchemePrefs prefs;
    auto d = SchemeChooser::decide(url("TEL:+4912345"), prefs, three, false);
    ASSERT_TRUE(d && d->menu);
    EXPECT_EQ(d->scheme, "tel");
    EXPECT_EQ(d->menu->header, "Open TEL:+4912345 with");
    ASSERT_EQ(d->menu->rows.size(), 3u);
    EXPECT_EQ(d->menu->rows[1], (SchemeChooser::Row{"B", '2', "b", "B — always for tel: links"}));
    EXPECT_EQ(d->menu->hint, "Hold Ctrl to always use that app");

    prefs.always["tel"] = "c";
    EXPECT_EQ(SchemeChooser::decide(url("tel:1"), prefs, three, false)->open, "c");
    d = SchemeChooser::decide(url("tel:1"), prefs, three, true);  // Alt asks
    EXPECT_FALSE(d->open);
    EXPECT_TRUE(d->menu);

    prefs.always.clear();
    prefs.offered["tel"] = {"b"};
    EXPECT_EQ(SchemeChooser::decide(url("tel:1"), prefs, three, false)->open, "b");
    d = SchemeChooser::decide(url("tel:1"), prefs, three, true);
    ASSERT_TRUE(d->menu);
    EXPECT_THAT(d->menu->rows, ElementsAre(SchemeChooser::Row{"B", '1', "b", "B — always for tel: links"}));

    d = SchemeChooser::decide(url("magnet:?xt=1"), prefs, {}, false);
    ASSERT_TRUE(d->noApp);
    EXPECT_EQ(d->noApp->first, "No app can open this link");
    EXPECT_EQ(d->noApp->second, "No app is set up to open magnet: links.");

    std::vector<SchemeApps::App> ten;
    for (int i = 0; i < 10; ++i) ten.push_back({"app" + std::to_string(i), "App"});
    d = SchemeChooser::decide(url("tel:1"), {}, ten, false);
    EXPECT_EQ(d->menu->rows[8].key, '9');
    EXPECT_EQ(d->menu->rows[9].key, std::nullopt);
}

TEST(SchemeChooser, HeaderIsCutAfterSixtyCharacters) {
    const std::string sixty = "tel:" + std::string(56, '1');
    EXPECT_EQ(SchemeChooser::shortened(sixty), sixty);
    EXPECT_EQ(SchemeChooser::shortened(sixty + "2"), sixty.substr(0, 59) + "…");
}

TEST(HandlerSwitch, PlansAreArgumentVectors) {
    std::vector<LaunchPlan> ran;
    auto record = [&](const LaunchPlan& plan) {
        ran.push_back(plan);
        return std::string("softphone.desktop\n");
    };
    EXPECT_EQ(SchemeApps::current("Tel", record), "softphone");
    HandlerSwitch::set("tel", "dialer", record);
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[0].executable, "/usr/bin/env");
    EXPECT_THAT(ran[0].arguments, ElementsAre("xdg-mime", "query", "default", "x-scheme-handler/tel"));
    EXPECT_THAT(ran[1].arguments, ElementsAre("xdg-mime", "default", "dialer.desktop", "x-scheme-handler/tel"));
    EXPECT_THROW(HandlerSwitch::set("tel", "--help", record), LaunchError);
    EXPECT_THROW(HandlerSwitch::set("-tel", "dialer", record), std::invalid_argument);
    EXPECT_EQ(SchemeApps::current("tel; rm", record), std::nullopt);
    EXPECT_EQ(ran.size(), 2u);
    EXPECT_EQ(SchemeApps::current("tel", [](const LaunchPlan&) -> std::string { throw std::runtime_error("no"); }),
              std::nullopt);
    EXPECT_EQ(SchemeApps::current("tel", [](const LaunchPlan&) { return std::string(); }), std::nullopt);
}

// The real xdg-mime over a private XDG tree with hand-written desktop entries.
TEST(HandlerSwitch, SwitchesTheHandlerThroughXdgMime) {
    QG_REQUIRE_TOOL("xdg-mime");
    TempDir dir;
    PrivateXdg xdg(dir.path, {"dialer", "softphone"}, "x-scheme-handler/tel;x-scheme-handler/mailto;");
    // The chooser's list comes from the same entries.
    auto entries = DesktopEntries::load({xdg.applications()});
    EXPECT_THAT(SchemeApps::ids(SchemeApps::declaring(entries, "tel", false)), ElementsAre("dialer", "softphone"));
    EXPECT_THAT(SchemeApps::ids(SchemeApps::declaring(entries, "mailto", false)), ElementsAre("dialer", "softphone"));

    HandlerSwitch::set("tel", "softphone", qgtest::patientHelper);
    EXPECT_EQ(SchemeApps::current("tel", qgtest::patientHelper), "softphone");
    HandlerSwitch::set("tel", "dialer", qgtest::patientHelper);
    HandlerSwitch::set("mailto", "softphone", qgtest::patientHelper);
    EXPECT_EQ(SchemeApps::current("tel", qgtest::patientHelper), "dialer");
    EXPECT_EQ(SchemeApps::current("mailto", qgtest::patientHelper), "softphone");
    EXPECT_EQ(SchemeApps::current("sms", qgtest::patientHelper), std::nullopt);
}
