#include "Catalog/KnownLinuxBrowsers.hpp"

#include <algorithm>

namespace qg::KnownLinuxBrowsers {

namespace fs = std::filesystem;

namespace {
constexpr auto C = BrowserFamily::chromium;
constexpr auto F = BrowserFamily::firefox;
// Native Chromium-family builds keep their user data under $CHROME_CONFIG_HOME or the
// XDG configuration folder. Firefox reads ~/.mozilla/firefox when that folder exists and
// $XDG_CONFIG_HOME/mozilla/firefox otherwise. Flatpak and Snap data lives in the home folder.
DataDir chromiumConfig(std::string path) { return {Root::chromiumConfig, std::move(path)}; }
DataDir config(std::string path) { return {Root::config, std::move(path)}; }
DataDir home(std::string path) { return {Root::home, std::move(path)}; }
}  // namespace

const std::vector<Entry> all{
    {{"google-chrome"}, "Google Chrome", C, {chromiumConfig("google-chrome")}},
    {{"google-chrome-beta"}, "Google Chrome Beta", C, {chromiumConfig("google-chrome-beta")}},
    {{"com.google.Chrome"}, "Google Chrome", C, {home(".var/app/com.google.Chrome/config/google-chrome")}},
    {{"chromium", "chromium-browser"}, "Chromium", C, {chromiumConfig("chromium")}},
    {{"chromium_chromium"}, "Chromium", C, {home("snap/chromium/common/chromium")}},
    {{"org.chromium.Chromium"}, "Chromium", C, {home(".var/app/org.chromium.Chromium/config/chromium")}},
    {{"brave-browser"}, "Brave", C, {chromiumConfig("BraveSoftware/Brave-Browser")}},
    {{"com.brave.Browser"}, "Brave", C, {home(".var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser")}},
    {{"brave_brave"},
     "Brave",
     C,
     {home("snap/brave/current/.config/BraveSoftware/Brave-Browser"),
      home("snap/brave/common/.config/BraveSoftware/Brave-Browser")}},
    {{"microsoft-edge"}, "Microsoft Edge", C, {chromiumConfig("microsoft-edge")}},
    {{"com.microsoft.Edge"}, "Microsoft Edge", C, {home(".var/app/com.microsoft.Edge/config/microsoft-edge")}},
    {{"vivaldi-stable"}, "Vivaldi", C, {chromiumConfig("vivaldi")}},
    {{"com.vivaldi.Vivaldi"}, "Vivaldi", C, {home(".var/app/com.vivaldi.Vivaldi/config/vivaldi")}},
    {{"opera"}, "Opera", C, {chromiumConfig("opera")}},
    {{"firefox", "firefox-esr"}, "Firefox", F, {home(".mozilla/firefox"), config("mozilla/firefox")}},
    {{"org.mozilla.firefox"},
     "Firefox",
     F,
     {home(".var/app/org.mozilla.firefox/.mozilla/firefox"),
      home(".var/app/org.mozilla.firefox/config/mozilla/firefox")}},
    {{"firefox_firefox"},
     "Firefox",
     F,
     {home("snap/firefox/common/.mozilla/firefox"), home("snap/firefox/common/.config/mozilla/firefox")}},
    {{"librewolf"}, "LibreWolf", F, {home(".librewolf")}},
    {{"io.gitlab.librewolf-community"}, "LibreWolf", F, {home(".var/app/io.gitlab.librewolf-community/.librewolf")}},
    {{"zen", "zen-browser"}, "Zen", F, {home(".zen")}},
    {{"app.zen_browser.zen"}, "Zen", F, {home(".var/app/app.zen_browser.zen/.zen")}},
};

const Entry* entry(std::string_view desktopID) {
    for (const auto& row : all)
        if (std::find(row.desktopIDs.begin(), row.desktopIDs.end(), desktopID) != row.desktopIDs.end()) return &row;
    return nullptr;
}

std::vector<fs::path> dataDirs(const Entry& row, const BrowserHomes& homes) {
    std::vector<fs::path> out;
    for (const auto& folder : row.dataDirs) {
        const fs::path& base = folder.root == Root::home     ? homes.home
                               : folder.root == Root::config ? homes.config
                                                             : homes.chromiumConfig;
        out.push_back(base / folder.path);
    }
    return out;
}

fs::path dataDir(const Entry& row, const BrowserHomes& homes) {
    auto folders = dataDirs(row, homes);
    if (folders.empty()) return homes.home;
    std::error_code ec;
    if (row.family == BrowserFamily::firefox) {
        for (const auto& folder : folders)
            if (fs::is_directory(folder, ec)) return folder;
        return folders.back();
    }
    for (const auto& folder : folders)
        if (fs::exists(folder / "Local State", ec)) return folder;
    return folders.front();
}

}  // namespace qg::KnownLinuxBrowsers
