#include "Catalog/KnownBrowsers.hpp"

namespace qg::KnownBrowsers {

namespace {
constexpr auto C = BrowserFamily::chromium;
constexpr auto F = BrowserFamily::firefox;
}  // namespace

const std::vector<Entry> all{
    {"com.google.Chrome", "Google Chrome", C, "Google/Chrome", "Chromium"},
    {"org.chromium.Chromium", "Chromium", C, "Chromium"},
    {"com.brave.Browser", "Brave", C, "BraveSoftware/Brave-Browser"},
    {"com.microsoft.edgemac", "Microsoft Edge", C, "Microsoft Edge"},
    {"com.vivaldi.Vivaldi", "Vivaldi", C, "Vivaldi"},
    {"company.thebrowser.Browser", "Arc", C, "Arc/User Data"},
    {"company.thebrowser.dia", "Dia", C, "Dia/User Data"},
    {"com.operasoftware.Opera", "Opera", C, "com.operasoftware.Opera"},
    {"com.operasoftware.OperaGX", "Opera GX", C, "com.operasoftware.OperaGX"},
    {"ai.perplexity.comet", "Comet", C, "Comet"},
    {"org.mozilla.firefox", "Firefox", F, "Firefox"},
    {"app.zen-browser.zen", "Zen", F, "zen"},
    {"io.gitlab.librewolf-community", "LibreWolf", F, "librewolf"},
    {"com.apple.Safari", "Safari", BrowserFamily::safari, std::nullopt},
};

const Entry* entry(std::string_view bundleID) {
    for (const auto& row : all)
        if (row.bundleID == bundleID) return &row;
    return nullptr;
}

}  // namespace qg::KnownBrowsers
