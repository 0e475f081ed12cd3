/*
 * Checks how a running browser process is matched to a catalog entry, and what can still be told
 * about a process that has ended. The data folder in the process's arguments decides between
 * entries that share one app, and browserID answers the same question from an identifier and a
 * folder. When the arguments cannot be read, inspect falls back to the browser's default folder
 * and looks there for a port.
 */
#include "Catalog/BrowserCatalog.hpp"
#include "Launch/BrowserInstance.hpp"
#include "Launch/ChromiumDataDirs.hpp"
#include "support/Files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace qg;

namespace {

// explicitDir marks an entry that a process matches by naming its folder on the command line;
// entries with false can also match a process that names none.
CatalogBrowser browser(std::string id, std::string appPath, std::optional<std::string> dataDir, bool explicitDir) {
    CatalogBrowser b;
    b.definition =
        BrowserDefinition(id, id, BrowserFamily::chromium, std::move(appPath), std::move(dataDir), explicitDir, {});
    return b;
}

const char* chromeApp = "/Applications/Google Chrome.app";

// Ties the entries "work" and "test" to com.google.Chrome through their app path, because their
// own ids do not show which browser they run.
std::optional<std::string> appBundleID(const std::string& path) {
    if (path == chromeApp) return "com.google.Chrome";
    return std::nullopt;
}

// Reduces a match to its id, so that no match and a wrong match both show up in one comparison.
std::optional<std::string> idOf(const std::optional<CatalogBrowser>& b) {
    if (!b) return std::nullopt;
    return b->definition.id;
}

}  // namespace

TEST(BrowserInstance, BelongsToTheBrowserOfItsDataFolder) {
    // Set before the catalogs are built, because both their folders and the arguments below are
    // written with "~".
    setenv("HOME", "/Users/u", 1);
    BrowserCatalog catalog({
        browser("com.google.Chrome", chromeApp, "/Users/u/Library/Application Support/Google/Chrome", false),
        browser("work", chromeApp, "~/work/", true),
        browser("test", chromeApp, "/tmp/test-profile", true),
        browser("org.mozilla.firefox", "/Applications/Firefox.app", "/Users/u/Library/Application Support/Firefox",
                false),
    });
    // Neither entry here covers the default folder, so a plain process has nothing to match.
    BrowserCatalog customOnly({browser("work", chromeApp, "~/work", true), browser("test", chromeApp, "/tmp/t", true)});
    BrowserCatalog oneCustom({browser("solo", chromeApp, std::nullopt, false)});
    // "/same" and "/same/" are one folder once the trailing slash is gone, which makes the match
    // ambiguous; the answer is then none, not the first entry.
    BrowserCatalog twins({browser("a", chromeApp, "/same", true), browser("b", chromeApp, "/same/", true)});

    struct Case {
        const char* name;
        // Held by reference, so the catalogs must be declared before the cases and outlive them.
        const BrowserCatalog& catalog;
        std::vector<std::string> args;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"plain process", catalog, {"chrome"}, "com.google.Chrome"},
        {"own folder", catalog, {"chrome", "--user-data-dir=/Users/u/work"}, "work"},
        {"folder written with tilde", catalog, {"chrome", "--user-data-dir", "~/work/"}, "work"},
        {"default folder named",
         catalog,
         {"chrome", "--user-data-dir=/Users/u/Library/Application Support/Google/Chrome"},
         "com.google.Chrome"},
        {"unknown folder", catalog, {"chrome", "--user-data-dir=/elsewhere"}, std::nullopt},
        {"customs without discovered", customOnly, {"chrome"}, std::nullopt},
        {"one candidate by app", oneCustom, {"chrome"}, "solo"},
        {"two with the same folder", twins, {"chrome", "--user-data-dir=/same"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserInstance instance("com.google.Chrome", 1, std::nullopt, c.args, std::nullopt);
        EXPECT_EQ(idOf(instance.catalogBrowser(c.catalog, appBundleID)), c.expected);
    }

    EXPECT_EQ(catalog.browserID("com.google.Chrome", "~/work"), "work");
    // Folders are compared in standardized form: "/Users/u/./work/" loses its "." and its trailing
    // slash and equals the expanded "~/work/".
    EXPECT_EQ(catalog.browserID("com.google.Chrome", "/Users/u/./work/"), "work");
    EXPECT_EQ(catalog.browserID("com.google.Chrome", "/Users/u/Library/Application Support/Google/Chrome"),
              "com.google.Chrome");
    // No folder means the default one, so the discovered browser is found and not one of the
    // custom entries.
    EXPECT_EQ(catalog.browserID("com.google.Chrome", std::nullopt), "com.google.Chrome");
    EXPECT_EQ(catalog.browserID("com.example.unknown", "/elsewhere"), std::nullopt);
}

TEST(BrowserInstance, DefaultDataFoldersOfKnownBrowsers) {
    // The trailing slash of the base folder must not be doubled in the result.
    EXPECT_EQ(ChromiumDataDirs::defaultDir("com.google.Chrome", "/Users/u/Library/Application Support/"),
              "/Users/u/Library/Application Support/Google/Chrome");
    EXPECT_EQ(ChromiumDataDirs::defaultDir("org.mozilla.firefox", "/as"), "/as/Firefox");
    EXPECT_EQ(ChromiumDataDirs::defaultDir("com.apple.Safari", "/as"), std::nullopt);
    EXPECT_EQ(ChromiumDataDirs::defaultDir("com.google.chrome", "/as"), std::nullopt);
}

TEST(BrowserInstance, InspectingAnEndedProcessUsesTheDefaultFolder) {
    qgtest::TempDir folder{"qg-instance"};
    folder.write("DevToolsActivePort", "\n40123\n/devtools/browser/x\n");
    // Ignores the identifier and gives the same folder to every browser. The loop at the end
    // relies on this: Firefox and Safari are handed a folder with a valid port file and must still
    // report no port.
    auto defaults = [&](std::string_view) -> std::optional<std::string> { return folder.path.string(); };

    // No process has this id: its arguments cannot be read.
    auto chromium = BrowserInstance::inspect("com.google.Chrome", INT32_MAX, 12.5, defaults);
    // With no readable arguments the launch equals an empty one, so the port 40123 below can only
    // come from the file in the default folder.
    EXPECT_EQ(chromium.launch, ChromiumLaunch());
    EXPECT_EQ(chromium.launchedAt, 12.5);
    EXPECT_EQ(chromium.port, 40123);
    // A number found in a file does not by itself count as a verified port.
    EXPECT_FALSE(chromium.portVerified());

    for (const char* other : {"org.mozilla.firefox", "com.apple.Safari"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(BrowserInstance::inspect(other, INT32_MAX, std::nullopt, defaults).port, std::nullopt);
    }
}
