#include "Import/LinuxCounterparts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using LinuxCounterparts::Counterpart;

namespace qg::LinuxCounterparts {
void PrintTo(const Counterpart& c, std::ostream* out) {
    *out << c.name << " {";
    for (const auto& id : c.desktopIDs) *out << " " << id;
    *out << " }";
}
}  // namespace qg::LinuxCounterparts

TEST(LinuxCounterpartsTest, MacBundleIdentifiersNameTheDesktopEntriesHere) {
    struct Case {
        std::string bundleID;
        std::optional<Counterpart> expected;
    };
    const std::vector<Case> cases{
        // Well-known programs: native package, Flatpak, Snap.
        {"com.tinyspeck.slackmacgap", Counterpart{"Slack", {"slack", "com.slack.Slack", "slack_slack"}}},
        {"ru.keepcoder.Telegram",
         Counterpart{"Telegram", {"org.telegram.desktop", "telegram-desktop_telegram-desktop"}}},
        {"ORG.TELEGRAM.DESKTOP",
         Counterpart{"Telegram", {"org.telegram.desktop", "telegram-desktop_telegram-desktop"}}},
        // Browsers through the known-browser tables: every package of the same browser,
        // and no other browser of a similar name.
        {"com.google.Chrome", Counterpart{"Google Chrome", {"google-chrome", "com.google.Chrome"}}},
        {"org.mozilla.firefox",
         Counterpart{"Firefox", {"firefox", "firefox-esr", "org.mozilla.firefox", "firefox_firefox"}}},
        // Applications of app links through their table.
        {"us.zoom.xos", Counterpart{"Zoom", {"Zoom", "us.zoom.Zoom", "zoom-client_zoom-client"}}},
        // Known, with no Linux version.
        {"com.apple.Safari", Counterpart{"Safari", {}}},
        {"com.apple.Music", Counterpart{"Apple Music", {}}},
        {"com.apple.mail", Counterpart{"Mail", {}}},
        // Unknown: not guessed at.
        {"com.example.Unknown", std::nullopt},
        {"slack", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundleID);
        EXPECT_EQ(LinuxCounterparts::of(c.bundleID), c.expected);
    }
}

TEST(LinuxCounterpartsTest, NoProgramRowIsHiddenByTheBrowserOrAppLinkTables) {
    // Those tables are looked at first: a program listed there too would never be reached.
    for (const auto& program : LinuxCounterparts::programs())
        for (const auto& id : program.bundleIDs) {
            SCOPED_TRACE(id);
            EXPECT_EQ(LinuxCounterparts::of(id), program.counterpart);
        }
}
