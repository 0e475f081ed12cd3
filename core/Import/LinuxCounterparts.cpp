/*
 * Translates a macOS bundle identifier into a program name and the desktop entry ids it may have
 * here. `of` searches browsers, then app links, then `programs()`, and the first hit decides. A
 * hit with an empty id list means that the program is known but has no desktop entry, which
 * differs from no hit at all.
 */
#include "Import/LinuxCounterparts.hpp"

#include "Catalog/KnownBrowsers.hpp"
#include "Catalog/KnownLinuxBrowsers.hpp"
#include "LinkPrep/AppLinks.hpp"
#include "Support/UnicodeText.hpp"

#include <algorithm>

namespace qg::LinuxCounterparts {

// Allocated once and never freed, so references into the table stay valid until the process ends.
// The order of the ids matters: `Builder::program` takes the first installed one and otherwise
// falls back to the first listed.
const std::vector<Program>& programs() {
    // The programs links are most often clicked in. Desktop ids as their packages install
    // them today; the Mac-only ones are listed so that they are named, not guessed at.
    static const auto& table = *new const std::vector<Program>{
        {{"com.tinyspeck.slackmacgap"}, {"Slack", {"slack", "com.slack.Slack", "slack_slack"}}},
        {{"ru.keepcoder.Telegram", "org.telegram.desktop"},
         {"Telegram", {"org.telegram.desktop", "telegram-desktop_telegram-desktop"}}},
        {{"org.whispersystems.signal-desktop"},
         {"Signal", {"signal-desktop", "org.signal.Signal", "signal-desktop_signal-desktop"}}},
        {{"im.riot.app"}, {"Element", {"element-desktop", "im.riot.Riot"}}},
        {{"Mattermost.Desktop"}, {"Mattermost", {"mattermost-desktop", "com.mattermost.Desktop"}}},
        {{"org.zulip.zulip-electron"}, {"Zulip", {"zulip", "org.zulip.Zulip"}}},
        {{"org.mozilla.thunderbird"},
         {"Thunderbird", {"thunderbird", "org.mozilla.Thunderbird", "thunderbird_thunderbird"}}},
        {{"com.microsoft.VSCode"}, {"Visual Studio Code", {"code", "com.visualstudio.code", "code_code"}}},
        {{"md.obsidian"}, {"Obsidian", {"obsidian", "md.obsidian.Obsidian", "obsidian_obsidian"}}},
        {{"com.apple.mail"}, {"Mail", {}}},
        {{"com.apple.MobileSMS"}, {"Messages", {}}},
        {{"com.apple.Notes"}, {"Notes", {}}},
        {{"com.apple.iCal"}, {"Calendar", {}}},
        {{"com.apple.Terminal"}, {"Terminal", {}}},
        {{"com.microsoft.Outlook"}, {"Microsoft Outlook", {}}},
        {{"net.whatsapp.WhatsApp"}, {"WhatsApp", {}}},
    };
    return table;
}

std::optional<Counterpart> of(std::string_view bundleID) {
    // Both sides are lowercased, so "COM.APPLE.Mail" still matches the "com.apple.mail" row.
    const std::string id = UnicodeText::lowercased(bundleID);
    auto named = [&](const std::vector<std::string>& ids) {
        return std::any_of(ids.begin(), ids.end(), [&](const auto& one) { return UnicodeText::lowercased(one) == id; });
    };
    for (const auto& browser : KnownBrowsers::all)
        if (UnicodeText::lowercased(browser.bundleID) == id) {
            // The same browser is one row per package here, under the same name.
            Counterpart out{browser.name, {}};
            // Rows are matched by exact name and their ids appended in table order. A browser
            // without rows still returns here, with no ids, and does not reach the later tables.
            for (const auto& row : KnownLinuxBrowsers::all)
                if (row.name == browser.name)
                    out.desktopIDs.insert(out.desktopIDs.end(), row.desktopIDs.begin(), row.desktopIDs.end());
            return out;
        }
    for (const auto& link : AppLinks::all())
        if (named(link.bundleIDs)) return Counterpart{link.name, link.desktopIDs};
    for (const auto& program : programs())
        if (named(program.bundleIDs)) return program.counterpart;
    return std::nullopt;
}

}  // namespace qg::LinuxCounterparts
