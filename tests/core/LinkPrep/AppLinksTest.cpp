/*
 * Exercises the table that turns web links of known services into addresses for their
 * applications, and the routing stage built on it. A match needs three things: a link of the right
 * form, a row that is switched on and an installed application of that row. The tests vary one of
 * these while holding the others open, then check which application identifier the match names.
 * The stage test at the end feeds the same lookup through a routing request and context.
 */
#include "LinkPrep/AppLinkStage.hpp"
#include "LinkPrep/AppLinks.hpp"
#include "support/Files.hpp"
#include "support/Links.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

using namespace qg;

namespace {

using qgtest::url;

// Stands for a machine with every application of the table installed, so a failed match cannot be
// blamed on a missing one.
std::set<std::string> everyApp() {
    const auto& ids = AppLinks::allBundleIDs();
    return {ids.begin(), ids.end()};
}

// The 1password row is off by default and needs this override; the other rows match without one.
const AppLinks::Overrides allOn = {{"1password", true}};

}  // namespace

TEST(AppLinks, TableHasTheStoredIdentifiersInOrder) {
    std::vector<std::string> ids;
    for (const auto& link : AppLinks::all()) ids.push_back(link.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"zoom", "teams", "figma", "spotify", "apple-music", "discord", "linear",
                                             "notion", "app-store", "1password"}));
    // Ten rows give eleven identifiers because the teams row has two applications,
    // com.microsoft.teams2 and com.microsoft.teams.
    EXPECT_EQ(AppLinks::allBundleIDs().size(), 11u);
    EXPECT_EQ(AppLinks::allBundleIDs()[1], "com.microsoft.teams2");
}

// Rows differ in how much of the link they keep. Figma returns the https link unchanged,
// apple-music and app-store swap only the scheme, and zoom and spotify build a new address from
// parts of the path.
TEST(AppLinks, TurnsEachServicesLinksIntoTheApplicationsAddress) {
    // Each entry is the link, the row expected to take it and the resulting address. For zoom,
    // /j/123456789?pwd=abc.1 becomes confno=123456789&pwd=abc.1. The host is lowercased, but the
    // parameter name must be pwd exactly: PWD=x is dropped, and so is a pwd without a value.
    // Spotify skips a language part such as intl-de, drops query and fragment, and falls back to
    // the user when what follows the name is no playlist.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"https://zoom.us/j/123456789?pwd=abc.1", "zoom",
         "zoommtg://zoom.us/join?action=join&confno=123456789&pwd=abc.1"},
        {"https://US02Web.Zoom.us/w/987?PWD=x", "zoom", "zoommtg://us02web.zoom.us/join?action=join&confno=987"},
        {"https://agency.zoomgov.com/j/1%D9%A32?pwd", "zoom",
         "zoommtg://agency.zoomgov.com/join?action=join&confno=1%D9%A32"},
        {"https://teams.microsoft.com/l/meetup-join/19%3ameeting_Y2E%40thread.v2/0?context=%7b%7d", "teams",
         "msteams:/l/meetup-join/19%3ameeting_Y2E%40thread.v2/0?context=%7b%7d"},
        {"https://www.figma.com/design/AbC123/Name?node-id=1-2", "figma",
         "https://www.figma.com/design/AbC123/Name?node-id=1-2"},
        {"https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC?si=x#t", "spotify",
         "spotify:track:4uLU6hMCjMI75M1A2tKUQC"},
        {"https://open.spotify.com/intl-de/album/1A2B", "spotify", "spotify:album:1A2B"},
        {"https://open.spotify.com/user/anna/playlist/37i9", "spotify", "spotify:user:anna:playlist:37i9"},
        {"https://open.spotify.com/user/anna/other/37i9", "spotify", "spotify:user:anna"},
        {"https://open.spotify.com/user/anna", "spotify", "spotify:user:anna"},
        {"https://music.apple.com/us/album/blue/1440?i=1440", "apple-music",
         "music://music.apple.com/us/album/blue/1440?i=1440"},
        {"https://discord.com/channels/123/456", "discord", "discord://-/channels/123/456"},
        {"https://canary.discord.com/channels/@me/1", "discord", "discord://-/channels/@me/1"},
        {"https://linear.app/acme/issue/ACM-12/title", "linear", "linear://acme/issue/ACM-12/title"},
        {"https://notion.so/Page-1a2b?pvs=4", "notion", "notion://www.notion.so/Page-1a2b?pvs=4"},
        {"https://apps.apple.com/de/app/pages/id409201541?mt=12", "app-store",
         "macappstore://apps.apple.com/de/app/pages/id409201541?mt=12"},
        {"https://start.1password.com/open/i?a=ACC&v=VLT&i=ITM&h=my.1password.com", "1password",
         "onepassword://view-item/i?a=ACC&v=VLT&i=ITM&h=my.1password.com"},
        {"HTTPS://OPEN.SPOTIFY.COM/track/x", "spotify", "spotify:track:x"},
    };
    for (auto [link, row, address] : cases) {
        auto match = AppLinks::match(url(link), everyApp(), allOn);
        // Stops the test at the first link without a match, since the checks below dereference it.
        ASSERT_TRUE(match) << link;
        EXPECT_EQ(match->link->id, row) << link;
        EXPECT_EQ(match->url.absoluteString(), address) << link;
    }
}

TEST(AppLinks, RejectsOtherFormsOfTheServicesLinks) {
    // Near misses: a letter inside the meeting number, a host that merely ends in the same letters
    // as zoom.us, a path that stops too early, a scheme other than http or https. All applications
    // count as installed and 1password is on, so only the form of the link can cause the
    // rejection.
    const char* links[] = {
        "https://zoom.us/j/12a45",
        "https://zoom.us/s/12345",
        "https://notzoom.us/j/12345",
        "https://zoom.us/j",
        "https://www.figma.com/community/file/1",
        "https://figma.com",
        "https://discord.com/invite/abc",
        "https://linear.app/acme",
        "https://apps.apple.com/us/story/id1",
        "https://teams.microsoft.com/v2/",
        "https://open.spotify.com/genre/x",
        "https://start.1password.com/signin",
        "ftp://open.spotify.com/track/x",
        "spotify:track:x",
        "https://example.com/j/123",
    };
    for (const char* link : links) EXPECT_FALSE(AppLinks::match(url(link), everyApp(), allOn)) << link;
}

TEST(AppLinks, HonoursSwitchesAndInstalledApplications) {
    auto meeting = url("https://zoom.us/j/1");
    auto vault = url("https://start.1password.com/open/i?a=1");
    auto teams = url("https://teams.microsoft.com/l/x");

    // Empty overrides leave each row at its own default, which is on for zoom.
    EXPECT_TRUE(AppLinks::match(meeting, everyApp(), {}));
    EXPECT_FALSE(AppLinks::match(meeting, everyApp(), {{"zoom", false}}));
    EXPECT_FALSE(AppLinks::match(vault, everyApp(), {}));  // off unless switched on
    EXPECT_TRUE(AppLinks::match(vault, everyApp(), {{"1password", true}}));
    // Some application is installed, but not one of the zoom row.
    EXPECT_FALSE(AppLinks::match(meeting, {"com.spotify.client"}, {}));

    // With both Teams applications present the order within the row decides, and teams2 comes
    // first. The other is used when it is the only one.
    EXPECT_EQ(AppLinks::match(teams, everyApp(), {})->desktopID, "com.microsoft.teams2");
    EXPECT_EQ(AppLinks::match(teams, {"com.microsoft.teams"}, {})->desktopID, "com.microsoft.teams");
}

TEST(AppLinks, FindsLinuxPackagesByDesktopEntry) {
    qgtest::TempDir root{"qg-applinks"};
    root.write("share/applications/firefox.desktop", "[Desktop Entry]\n");
    root.write("flatpak/exports/share/applications/com.spotify.Client.desktop", "[Desktop Entry]\n");
    root.write("share/applications/discord_discord.desktop", "[Desktop Entry]\n");
    // Identifiers are the file names without .desktop, gathered from both folders. The firefox
    // entry is left out because no row of the table names it.
    auto present =
        AppLinks::presentDesktopIDs({root / "share/applications", root / "flatpak/exports/share/applications"});
    EXPECT_EQ(present, (std::set<std::string>{"com.spotify.Client", "discord_discord"}));

    // The match answers with the desktop id, which the freedesktop launch command takes.
    auto match = AppLinks::match(url("https://open.spotify.com/track/x"), present, {});
    ASSERT_TRUE(match);
    EXPECT_EQ(match->desktopID, "com.spotify.Client");
    // A bundle identifier comes before any desktop id of its row.
    EXPECT_EQ(
        AppLinks::match(url("https://open.spotify.com/track/x"), {"spotify", "com.spotify.client"}, {})->desktopID,
        "com.spotify.client");
    // No zoom entry was written above, so the row has nothing to open the link with.
    EXPECT_FALSE(AppLinks::match(url("https://zoom.us/j/1"), present, {}));

    // A bundle identifier handed to the launch command becomes a present desktop id.
    EXPECT_EQ(AppLinks::launchDesktopID("com.spotify.client", present), "com.spotify.Client");
    // An identifier that is already a present desktop id comes back unchanged. So does one whose
    // row has no present entry, as with zoom, and one that belongs to no row, as with Evince.
    EXPECT_EQ(AppLinks::launchDesktopID("com.spotify.Client", present), "com.spotify.Client");
    EXPECT_EQ(AppLinks::launchDesktopID("us.zoom.xos", present), "us.zoom.xos");
    EXPECT_EQ(AppLinks::launchDesktopID("org.gnome.Evince", present), "org.gnome.Evince");
}

TEST(AppLinkStage, DecidesForTheApplicationOrAbstains) {
    AppLinkStage stage({});
    RoutingContext context;
    // The stage takes installed applications from the context, not from the machine, so this
    // single entry is what lets the Discord link match.
    context.installedApps = {"com.hnc.Discord"};
    LinkRequest request{url("https://discord.com/channels/1/2"), std::nullopt, std::nullopt, {}};

    EXPECT_EQ(stage.id(), "app-links");
    EXPECT_EQ(stage.evaluate(request, context),
              StageResult::decided(RouteTarget::openLink(url("discord://-/channels/1/2"), "com.hnc.Discord"),
                                   Reason{"app-links", "opens in the Discord app", std::nullopt}));

    request.url = url("https://discord.com/invite/abc");
    EXPECT_EQ(stage.evaluate(request, context), StageResult::abstain("no app link"));
    request.url = url("https://discord.com/channels/1/2");
    // A switched-off row gives the same answer as a link of the wrong form, so later stages cannot
    // tell the two apart.
    EXPECT_EQ(AppLinkStage({{"discord", false}}).evaluate(request, context), StageResult::abstain("no app link"));
}
