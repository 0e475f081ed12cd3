/*
 * Checks how windows are given their profiles, how a snapshot chooses its front window and
 * survives a JSON round trip, and that the Linux catalog yields no snapshots and no front window
 * id. The windows are built by hand, listed front to back.
 */
#include "OpenTabs/OpenTabsSnapshot.hpp"

#include "support/CatalogTestSupport.hpp"

#include <gtest/gtest.h>

using namespace qg;
using qgtest::profile;

namespace {

OpenWindow window(std::string id, std::optional<std::string> owner = std::nullopt, bool minimized = false) {
    return OpenWindow{std::move(id), std::move(owner), minimized, 1, {}};
}

}  // namespace

TEST(OpenTabsSnapshot, AttachProfiles) {
    const std::map<std::int64_t, std::string> owners{{7, "Work"}, {-3, "Home"}};
    // Ids are compared as numbers, so "+7" finds the owner of 7. "8" is a number without an owner
    // and loses "Old"; "x7", the empty id and the one too large for 64 bits keep their profile.
    auto attached = OpenTabs::attach({window("7"), window("+7"), window("-3"), window("8", "Old"), window("x7", "Kept"),
                                      window("", "Kept"), window("99999999999999999999", "Kept")},
                                     owners, {profile("Work", "W"), profile("Home", "H")});
    std::vector<std::optional<std::string>> profiles;
    for (const auto& w : attached) profiles.push_back(w.profile);
    EXPECT_EQ(profiles,
              (std::vector<std::optional<std::string>>{"Work", "Work", "Home", std::nullopt, "Kept", "Kept", "Kept"}));
    // One profile: every window is that profile's.
    EXPECT_EQ(OpenTabs::attach({window("1"), window("z")}, {}, {profile("Only", "O")}).back().profile, "Only");
}

TEST(OpenTabsSnapshot, FrontWindowAndJSON) {
    OpenTabsSnapshot snapshot{
        "chromium", 42, {window("1", "Work", true), window("2", "Work"), window("3"), window("4", "Home")}, {}};
    // Window "1" comes first but is minimized, so "2" is chosen. Passing nullopt asks for a window
    // without a profile, not for any window.
    EXPECT_EQ(snapshot.frontWindow("Work")->id, "2");
    EXPECT_EQ(snapshot.frontWindow(std::nullopt)->id, "3");
    EXPECT_EQ(snapshot.frontWindow("Gone"), nullptr);
    snapshot.windows[1].tabs = {{"5", "T", "https://a/"}};
    nlohmann::json j = snapshot;
    // A missing profile leaves out the key, and reading back must restore it as nullopt.
    EXPECT_FALSE(j["windows"][2].contains("profile"));
    EXPECT_EQ(j["windows"][1]["tabs"][0]["url"], "https://a/");
    EXPECT_EQ(j.get<OpenTabsSnapshot>(), snapshot);
}

TEST(OpenTabsSnapshot, NoScriptingBridgeHere) {
    auto catalog = qgtest::linuxBrowsers();
    EXPECT_TRUE(OpenTabs::snapshot(catalog, std::nullopt).empty());
    EXPECT_EQ(OpenTabs::frontWindowID(BrowserTarget{"chromium", "Default"}, catalog), std::nullopt);
}
