/*
 * Checks the label shown for a browser target, built as browser, profile, container and a private
 * mark from a small catalog made by hand.
 */
#include "Catalog/TargetLabel.hpp"

#include <gtest/gtest.h>

using namespace qg;

TEST(TargetLabel, NamesFromTheCatalogWithIdentifiersAsFallback) {
    BrowserDefinition firefox;
    firefox.id = "org.mozilla.firefox";
    firefox.name = "Firefox";
    firefox.family = BrowserFamily::firefox;
    BrowserProfile work;
    work.id = "work-id";
    work.name = "Work";
    work.containers = {FirefoxContainer{"2", "Banking", "green"}};
    BrowserCatalog catalog({CatalogBrowser{firefox, {work}}});

    // Each part falls back to its raw identifier on its own. Container "2" reads as "Banking" only
    // within the profile that has it, so with an unknown profile, or none, the label shows "2".
    const std::vector<std::pair<BrowserTarget, std::string>> cases = {
        {{"org.mozilla.firefox", "work-id", "2", true}, "Firefox — Work · Banking (private)"},
        {{"org.mozilla.firefox"}, "Firefox"},
        {{"org.mozilla.firefox", "gone"}, "Firefox — gone"},
        {{"org.mozilla.firefox", "work-id", "9"}, "Firefox — Work · 9"},
        {{"org.mozilla.firefox", "gone", "2"}, "Firefox — gone · 2"},
        {{"org.mozilla.firefox", std::nullopt, "2"}, "Firefox · 2"},
        {{"custom.browser", "p", std::nullopt, true}, "custom.browser — p (private)"},
    };
    for (const auto& [target, label] : cases) EXPECT_EQ(TargetLabel::text(target, catalog), label);
}
