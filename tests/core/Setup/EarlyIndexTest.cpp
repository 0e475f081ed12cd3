/*
 * Checks that an index build started early is handed over only if it fits what the model loaded
 * later. begin needs just the paths, and take then receives the model's catalog and settings and
 * gives up the index at most once. The build reads real files and an SQLite history in a temporary
 * home.
 */
#include "Setup/DesktopHandlers.hpp"
#include "Setup/EarlyIndex.hpp"
#include "Setup/RouterSetup.hpp"
#include "support/BrowserDatabases.hpp"
#include "support/Files.hpp"
#include "support/PrivateXdg.hpp"

#include <gtest/gtest.h>

using namespace qg;
using namespace qgtest;
namespace fs = std::filesystem;

namespace {

// A home with Chromium installed and a visit to site.test in its profile's history.
struct ChromiumHome {
    // Must come first: xdg and paths are built from its path, and it is destroyed after them.
    TempDir dir;
    PrivateXdg xdg{dir.path, {"chromium"}, "x-scheme-handler/http;x-scheme-handler/https;"};
    QuillgatePaths paths{dir.path / "quillgate"};

    ChromiumHome() {
        const fs::path profile = dir.path / "config/chromium/Default";
        writeFile(profile.parent_path() / "Local State", R"({"profile": {"info_cache": {"Default": {"name": "Me"}}}})");
        // Counted back from the current time, so the visit is an hour old whenever the test runs.
        const auto visit = std::chrono::system_clock::now() - std::chrono::hours(1);
        sqlite(profile / "History", std::string(chromiumHistorySchema) +
                                        "INSERT INTO urls(url,visit_count,last_visit_time) VALUES"
                                        "('https://site.test/',3," +
                                        std::to_string(chromiumTime(visit)) + ");");
    }

    // The catalog as the model loads it.
    BrowserCatalog catalog() const {
        BrowserCatalog catalog = RouterSetup::loadCatalog(paths, DesktopHandlers::current(), true);
        catalog.browserLevelOnly = false;
        return catalog;
    }
};

}  // namespace

TEST(EarlyIndex, TakenOnceWhenBuiltFromTheModelsCatalogAndSettings) {
    ChromiumHome home;
    auto early = EarlyIndex::begin(home.paths);
    const BrowserCatalog catalog = home.catalog();
    // Confirms that the profile was found, so a failing take below is not due to an incomplete
    // home.
    ASSERT_EQ(catalog.browser("chromium")->profiles.size(), 1u);

    auto index = early->take(catalog, AppSettings{});
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->builtAt);

    EXPECT_NE(index->signals("site.test"), nullptr);
    EXPECT_FALSE(early->take(catalog, AppSettings{})) << "a second build reads the data again";
}

TEST(EarlyIndex, NotTakenWhenTheModelLoadedSomethingElse) {
    ChromiumHome home;
    struct Case {
        const char* what;
        BrowserCatalog catalog;
        AppSettings settings;
    };
    const std::vector<Case> cases = {
        {"other browsers", BrowserCatalog{}, AppSettings{}},
    };
    for (const auto& c : cases) {
        auto early = EarlyIndex::begin(home.paths);
        // The settings equal those accepted in the test above, so the empty catalog alone causes
        // the refusal.
        EXPECT_FALSE(early->take(c.catalog, c.settings)) << c.what;
    }
}
