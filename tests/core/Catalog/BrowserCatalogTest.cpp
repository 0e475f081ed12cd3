#include "Catalog/BrowserCatalog.hpp"
#include "Catalog/DesktopEntry.hpp"
#include "Catalog/KnownBrowsers.hpp"
#include "Setup/RouterSetup.hpp"
#include "Support/AtomicFile.hpp"
#include "support/CatalogTestSupport.hpp"
#include "support/Files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace qg;
using qgtest::TempDir;
using ::testing::HasSubstr;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

BrowserDefinition definition(std::string id, BrowserFamily family = BrowserFamily::chromium) {
    return qgtest::definition(id, id + " name", family, "/Applications/" + id + ".app");
}

BrowserProfile profile(std::string id, std::string name) { return qgtest::profile(id, std::move(name), "/p/" + id); }

std::vector<std::string> ids(const BrowserCatalog& catalog) {
    std::vector<std::string> out;
    for (const auto& b : catalog.browsers) out.push_back(b.definition.id);
    return out;
}

}  // namespace

TEST(BrowserDefinition, JsonRoundTripAndKeys) {
    BrowserDefinition full("custom.one", "One", BrowserFamily::firefox, "/opt/one", "/data/one", true, {"--a", "-b"});
    json j = full;
    EXPECT_EQ(j, json::parse(R"({"id":"custom.one","name":"One","family":"firefox","appPath":"/opt/one",
        "dataDir":"/data/one","explicitUserDataDir":true,"launchArguments":["--a","-b"]})"));
    EXPECT_EQ(j.get<BrowserDefinition>(), full);

    BrowserDefinition bare("x", "X", BrowserFamily::other, "/x", std::nullopt, false, {});
    EXPECT_EQ(json(bare), json::parse(R"({"id":"x","name":"X","family":"other","appPath":"/x",
        "explicitUserDataDir":false})"));
    // Nulls count as absent; unknown keys are ignored.
    auto decoded = json::parse(R"({"id":"x","name":"X","family":"other","appPath":"/x","dataDir":null,
        "explicitUserDataDir":null,"launchArguments":null,"colour":"red"})")
                       .get<BrowserDefinition>();
    EXPECT_EQ(decoded, bare);
}

TEST(BrowserCatalog, CustomDefinitionsFileIsAllOrNothing) {
    const char* rejected[] = {
        R"([{"id":"a","name":"A","family":"chromium"}])",                          // no appPath
        R"([{"id":"a","name":"A","family":"edge","appPath":"/a"}])",               // unknown family
        R"([{"id":"a","name":"A","family":"other","appPath":"/a","dataDir":3}])",  // wrong type
        R"([{"id":"a","name":"A","family":"other","appPath":"/a","launchArguments":[1]}])",
        R"([{"id":"a","name":"A","family":"other","appPath":"/a"}, 7])",  // one bad element
        R"({"id":"a","name":"A","family":"other","appPath":"/a"})",       // not an array
        R"([{"id":"a", )",                                                // not JSON
    };
    for (auto text : rejected) {
        SCOPED_TRACE(text);
        EXPECT_THROW(BrowserCatalog::decodeCustomDefinitions(text), CatalogError);
    }
    auto minimal =
        BrowserCatalog::decodeCustomDefinitions(R"([{"id":"a","name":"A","family":"other","appPath":"/a"}])");
    ASSERT_EQ(minimal.size(), 1u);
    EXPECT_EQ(minimal[0], qgtest::definition("a", "A", BrowserFamily::other, "/a"));
}

TEST(BrowserCatalog, CustomDefinitionsReplaceInPlaceOrAreAppended) {
    std::vector<BrowserDefinition> discovered{
        BrowserDefinition("chromium", "Chromium", BrowserFamily::chromium, "/usr/bin/chromium", "/nonexistent/chromium",
                          false, {}),
        qgtest::definition("reader", "Reader", BrowserFamily::other, "/usr/bin/reader"),
        BrowserDefinition("firefox", "Firefox", BrowserFamily::firefox, "/usr/bin/firefox", "/nonexistent/firefox",
                          false, {}),
    };
    std::vector<BrowserDefinition> custom{
        BrowserDefinition("firefox", "My Fox", BrowserFamily::firefox, "/opt/fox", "/fox", true, {"-x"}),
        definition("quillgate", BrowserFamily::other),  // excluded ids are only a discovery rule
        qgtest::definition("dup", "First", BrowserFamily::other, "/a"),
        qgtest::definition("dup", "Second", BrowserFamily::other, "/b"),
    };
    auto catalog = BrowserCatalog::assemble(discovered, custom, true);
    EXPECT_FALSE(catalog.browserLevelOnly);
    EXPECT_EQ(ids(catalog), (std::vector<std::string>{"chromium", "reader", "firefox", "quillgate", "dup"}));
    EXPECT_EQ(catalog.browsers[0].definition, discovered[0]);
    EXPECT_EQ(catalog.browsers[1].definition, discovered[1]);
    EXPECT_EQ(catalog.browsers[2].definition, custom[0]);
    EXPECT_EQ(catalog.browsers[4].definition.name, "Second");
    for (const auto& b : catalog.browsers) {
        EXPECT_TRUE(b.profiles.empty());
        EXPECT_FALSE(b.dataBlocked);
    }
}

// Each known browser is found by its own identifier, and a stand-in is a known browser.
TEST(KnownBrowsers, RowsAreFoundByTheirIdentifiers) {
    for (const auto& row : KnownBrowsers::all) {
        SCOPED_TRACE(row.bundleID);
        EXPECT_EQ(KnownBrowsers::entry(row.bundleID), &row);
        if (row.standIn) {
            EXPECT_TRUE(std::any_of(KnownBrowsers::all.begin(), KnownBrowsers::all.end(),
                                    [&](const auto& other) { return other.name == *row.standIn; }));
        }
    }
}

TEST(BrowserCatalog, TargetsLookupsAndPrivateWindows) {
    CatalogBrowser chrome{definition("chrome"), {profile("Default", "Ada"), profile("Profile 1", "Work")}};
    CatalogBrowser fox{definition("fox", BrowserFamily::firefox), {profile("default", "Home")}};
    CatalogBrowser other{definition("other", BrowserFamily::other), {}, true};
    BrowserCatalog catalog({chrome, fox, other});

    EXPECT_EQ(
        catalog.allTargets(),
        (std::vector<BrowserTarget>{{"chrome", "Default"}, {"chrome", "Profile 1"}, {"fox", "default"}, {"other"}}));
    EXPECT_EQ(catalog.browser("fox")->definition.id, "fox");
    EXPECT_EQ(catalog.browser("Fox"), nullptr);
    EXPECT_EQ(catalog.profile({"chrome", "Profile 1"})->name, "Work");
    EXPECT_EQ(catalog.profile({"chrome", "profile 1"}), nullptr);
    EXPECT_EQ(catalog.profile({"chrome"}), nullptr);
    EXPECT_EQ(catalog.profile({"nope", "Default"}), nullptr);
    EXPECT_TRUE(catalog.canOpenPrivately("chrome"));
    EXPECT_TRUE(catalog.canOpenPrivately("fox"));
    EXPECT_FALSE(catalog.canOpenPrivately("other"));
    EXPECT_FALSE(catalog.canOpenPrivately("nope"));
    ASSERT_EQ(catalog.blockedBrowsers().size(), 1u);
    EXPECT_EQ(catalog.blockedBrowsers()[0].definition.id, "other");
    BrowserTarget full{"fox", "default", "3", true};
    EXPECT_EQ(catalog.openable(full), full);

    catalog.browserLevelOnly = true;
    EXPECT_EQ(catalog.allTargets(), (std::vector<BrowserTarget>{{"chrome"}, {"fox"}, {"other"}}));
    EXPECT_EQ(catalog.openable(full), BrowserTarget{"fox"});
    EXPECT_FALSE(catalog.canOpenPrivately("chrome"));
}

TEST(BrowserCatalog, BrowserLevelCandidatesMergePerBrowser) {
    BrowserCatalog catalog({CatalogBrowser{definition("chrome"), {profile("Default", "A"), profile("Profile 1", "B")}},
                            CatalogBrowser{definition("fox", BrowserFamily::firefox), {}}});
    std::vector<Candidate> candidates{
        {{"chrome", "Default"}, 3, {{"session", "signed in"}, {"history", "visited"}}},
        {{"fox"}, 2, {{"context", "frontmost"}}},
        {{"chrome", "Profile 1", std::nullopt, true}, 5, {{"history", "visited"}, {"context", "last used"}}},
    };
    EXPECT_EQ(catalog.openable(candidates), candidates);
    catalog.browserLevelOnly = true;
    auto merged = catalog.openable(candidates);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].target, BrowserTarget{"chrome"});
    EXPECT_EQ(merged[0].weight, 3);
    EXPECT_EQ(merged[0].reasons,
              (std::vector<Reason>{{"session", "signed in"}, {"history", "visited"}, {"context", "last used"}}));
    EXPECT_EQ(merged[1], candidates[1]);
}

TEST(BrowserCatalog, AvatarsOfProfilesAndContainers) {
    BrowserProfile work = profile("work", "work");
    work.containers = {{"1", "Banking", "Blue"}, {"2", "Shopping", "magenta"}, {"3", "Other", std::nullopt}};
    BrowserProfile painted = profile("Default", "Ada");
    painted.avatarColor = 0xFF112233;
    painted.avatarPath = "/pic.png";
    BrowserProfile strokeOnly = profile("Profile 1", "bob");
    strokeOnly.avatarTextColor = 0xFF000000;
    BrowserProfile chromiumWork = profile("Profile 2", "work");
    BrowserProfile firefoxWork = work;
    firefoxWork.avatarColor = ProfileAvatars::stableColor("work");  // as the Firefox reader stores it
    BrowserCatalog catalog({CatalogBrowser{definition("fox", BrowserFamily::firefox), {firefoxWork}},
                            CatalogBrowser{definition("chrome"), {painted, strokeOnly, chromiumWork}}});

    EXPECT_EQ(catalog.avatar({"fox", "work", "1"}), ProfileAvatar("B", 0xFF37ADFF, 0xFFFFFFFF));
    EXPECT_EQ(catalog.avatar({"fox", "work", "2"}),
              ProfileAvatar("S", ProfileAvatars::stableColor("Shopping"), 0xFFFFFFFF));
    EXPECT_EQ(catalog.avatar({"fox", "work", "3"}),
              ProfileAvatar("O", ProfileAvatars::stableColor("Other"), 0xFFFFFFFF));
    // A missing container falls back to the profile's badge; the private flag plays no part.
    EXPECT_EQ(catalog.avatar({"fox", "work", "9", true}), catalog.avatar({"fox", "work"}));
    EXPECT_EQ(catalog.avatar({"chrome", "Default"}), ProfileAvatar("A", 0xFF112233, 0xFFFFFFFF, "/pic.png"));
    EXPECT_EQ(catalog.avatar({"chrome", "Profile 1"}),
              ProfileAvatar("B", ProfileAvatars::stableColor("bob"), 0xFF000000));
    EXPECT_EQ(catalog.avatar({"chrome", "Profile 2"})->fill, catalog.avatar({"fox", "work"})->fill);
    EXPECT_FALSE(catalog.avatar({"chrome"}));
    EXPECT_FALSE(catalog.avatar({"nope", "Default"}));
    EXPECT_FALSE(catalog.avatar({"chrome", "Profile 9"}));
}

TEST(RouterSetup, LoadCatalogReadsBrowsersJson) {
    TempDir data;
    QuillgatePaths paths(data.path);
    auto reader = DesktopEntry::parse("[Desktop Entry]\nType=Application\nName=Reader\nExec=reader %u\n", "reader",
                                      "/apps/reader.desktop");
    ASSERT_TRUE(reader);
    DesktopHandlers installed{
        {*reader}, BrowserHomes("/nonexistent-home"), "/usr/bin", [](const std::string&) { return false; }};

    auto plain = RouterSetup::loadCatalog(paths, installed, true);
    EXPECT_EQ(ids(plain), std::vector<std::string>{"reader"});
    EXPECT_FALSE(plain.browserLevelOnly);

    data.write("browsers.json", "[]");
    EXPECT_EQ(RouterSetup::loadCatalog(paths, installed, true).browsers, plain.browsers);

    data.write("browsers.json", R"([{"id":"mine","name":"Mine","family":"chromium","appPath":"/opt/mine"}])");
    auto withCustom = RouterSetup::loadCatalog(paths, installed, false);
    EXPECT_EQ(ids(withCustom), (std::vector<std::string>{"reader", "mine"}));
    EXPECT_TRUE(withCustom.browserLevelOnly);
    data.write("browsers.json", R"({"id":"mine"})");
    try {
        RouterSetup::loadCatalog(paths, installed, true);
        ADD_FAILURE() << "an object instead of an array must fail";
    } catch (const CatalogError& error) {
        EXPECT_THAT(error.what(), HasSubstr("correct format"));
    }
    // A folder where the file should be cannot be read.
    fs::remove(data / "browsers.json");
    fs::create_directory(data / "browsers.json");
    EXPECT_THROW(RouterSetup::loadCatalog(paths, installed, true), FileError);
}
