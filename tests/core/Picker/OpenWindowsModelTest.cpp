/*
 * Checks the state behind the list of open windows: loading it, selecting a row by keyboard or
 * pointer, and reporting what could not be listed. The model hands a callback to a loader, and the
 * tests supply loaders that answer at once or hold the callback back, so late, repeated and
 * outdated answers can be played in a fixed order without threads. The last test goes through
 * `OpenWindowsLoader::finish` instead, from raw data to groups and issues.
 */
#include "Picker/OpenWindowsModel.hpp"

#include "support/CatalogTestSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using Phase = OpenWindowsModel::Phase;

namespace {

OpenWindows::Entry entry(std::string browser, std::int64_t id) {
    OpenWindows::Entry e;
    // The window must be built before `browser` is moved from below.
    e.window = OpenWindows::Window(browser, id, "w" + std::to_string(id), false, {}, 1, 1);
    e.browser = std::move(browser);
    e.attribution = WindowAttribution::Result::noProfiles();
    return e;
}

// Zero windows means no group at all, not an empty one.
OpenWindowsModel::Result result(int windows) {
    OpenWindowsModel::Result r;
    OpenWindows::Group group{"chromium", WindowAttribution::Result::noProfiles(), {}};
    for (int i = 1; i <= windows; ++i) group.entries.push_back(entry("chromium", i));
    if (windows > 0) r.groups.push_back(group);
    return r;
}

// A lister that keeps the callbacks, to answer later and in any order.
struct HeldLoads {
    // The loader captures `this`, so the object must outlive the loads it serves. Answered
    // callbacks stay in the list, which lets a test call one twice.
    std::vector<OpenWindowsModel::Done> pending;
    OpenWindowsModel::Loader loader() {
        return [this](const BrowserCatalog&, OpenWindowsModel::Done done) { pending.push_back(std::move(done)); };
    }
};

}  // namespace

TEST(OpenWindowsModel, LoadsThroughItsPhasesAndDropsReplacedOrCancelledLoads) {
    OpenWindowsModel model;
    HeldLoads loads;
    int changes = 0;
    model.onChange = [&] { ++changes; };
    EXPECT_EQ(model.phase(), Phase::loading);

    model.load({}, loads.loader());
    EXPECT_TRUE(model.isLoading());
    EXPECT_EQ(changes, 0);           // nothing to reset yet
    model.load({}, loads.loader());  // a second load while the first still runs
    ASSERT_EQ(loads.pending.size(), 2u);
    loads.pending[0](result(5));  // the first answer is never shown
    EXPECT_EQ(model.phase(), Phase::loading);
    EXPECT_TRUE(model.entries().empty());
    loads.pending[1](result(2));
    EXPECT_EQ(model.phase(), Phase::loaded);
    EXPECT_EQ(model.entries().size(), 2u);
    EXPECT_FALSE(model.isLoading());
    loads.pending[1](result(3));  // a lister answering twice is heard once
    EXPECT_EQ(model.entries().size(), 2u);

    model.move(1);
    model.load({}, loads.loader());  // reloading empties the panel and resets the selection
    EXPECT_EQ(model.phase(), Phase::loading);
    EXPECT_EQ(model.selected(), 0);
    EXPECT_TRUE(model.groups().empty());
    // The callback is still held after cancelling, but its four windows must not appear: the phase
    // stays at loading.
    model.cancel();
    loads.pending.back()(result(4));
    EXPECT_EQ(model.phase(), Phase::loading);

    // The model may be gone before its lister answers.
    auto gone = std::make_unique<OpenWindowsModel>();
    gone->load({}, loads.loader());
    // The late answer must notice that the model is gone and not touch it.
    gone.reset();
    loads.pending.back()(result(1));

    OpenWindowsModel empty;
    // This loader answers inside `load` itself, so the model must be ready for the answer before
    // it calls the loader. An empty answer still counts as loaded.
    empty.load({}, [](const BrowserCatalog&, OpenWindowsModel::Done done) { done({}); });
    EXPECT_EQ(empty.phase(), Phase::loaded);
    EXPECT_TRUE(empty.groups().empty());
    EXPECT_TRUE(empty.issues().empty());
}

TEST(OpenWindowsModel, KeyboardMovesWrapAround) {
    struct Case {
        int rows;
        int from;
        int step;
        int expected;
    };
    // The columns are rows, start, step and expected row. With three rows, a step down from row 2
    // lands on 0 and a step up from row 0 lands on 2. With no rows the selection must stay 0,
    // where a plain wrap would divide by zero or give -1.
    const std::vector<Case> cases{
        {3, 2, 1, 0}, {3, 0, -1, 2}, {3, 1, 1, 2}, {1, 0, 1, 0}, {1, 0, -1, 0}, {0, 0, 1, 0}, {0, 0, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows from " + std::to_string(c.from) + " by " + std::to_string(c.step));
        OpenWindowsModel model;
        model.load({}, [&](const BrowserCatalog&, OpenWindowsModel::Done done) { done(result(c.rows)); });
        for (int i = 0; i < c.from; ++i) model.move(1);
        model.move(c.step);
        EXPECT_EQ(model.selected(), c.expected);
    }
}

TEST(OpenWindowsModel, HoverTakesTheSelectionOnlyAfterThePointerMoved) {
    OpenWindowsModel model;
    std::optional<OpenWindowsModel::Point> pointer = OpenWindowsModel::Point{10, 10};
    // Captured by reference, so later changes to `pointer` are what the model reads next.
    model.mouseLocation = [&] { return pointer; };
    model.load({}, [](const BrowserCatalog&, OpenWindowsModel::Done done) { done(result(4)); });

    model.hover(2);  // no keyboard move yet: the pointer rules
    EXPECT_EQ(model.selected(), 2);
    // A keyboard move makes the model hold on to the pointer's position; hovering is ignored while
    // it is still 10, 10.
    model.move(1);
    EXPECT_EQ(model.selected(), 3);
    model.hover(1);  // a row slid under the resting pointer
    EXPECT_EQ(model.selected(), 3);
    pointer = OpenWindowsModel::Point{10, 30};
    model.hover(1);
    EXPECT_EQ(model.selected(), 1);
    // The pointer has not moved since the last hover, yet this one counts: one real movement ends
    // the hold until the next key press.
    model.hover(0);  // and from then on it follows the pointer
    EXPECT_EQ(model.selected(), 0);

    pointer.reset();  // where the pointer cannot be told, hovering always selects
    model.move(1);
    model.hover(3);
    EXPECT_EQ(model.selected(), 3);
}

TEST(OpenWindowsModel, IssuesAreOnePerBrowserAndProblem) {
    OpenWindowsModel::Issue refused{"chromium", "Chromium", OpenWindowsCollector::Problem::notAuthorized()};
    OpenWindowsModel::Issue failed{"chromium", "Chromium", OpenWindowsCollector::Problem::failed("no port")};
    EXPECT_EQ(refused.id(), "chromium|notAuthorized");
    // The message is part of the ID, so two different failures of one browser remain two issues.
    EXPECT_EQ(failed.id(), "chromium|failed(no port)");

    OpenWindowsCollector::Raw raw;
    // The number 10 ties the data together: the instance, its `portOwner` and the key in `raw.cdp`
    // must agree for the listing to be found.
    BrowserInstance chrome("com.google.Chrome", 10, std::nullopt, {"/opt/chrome"}, 9222);
    chrome.portOwner = 10;
    chrome.portAddress = "127.0.0.1";
    raw.instances = {chrome};
    CDP::Listing listing;
    listing.targets = {{"T1", "page", "Mail", "https://m.example/", std::nullopt}};
    // The page target T1 sits in window 7, which has no title of its own here; the display title
    // comes from the page, "Mail".
    listing.windowOf["T1"] = 7;
    raw.cdp["10"] = {listing, std::nullopt};
    raw.unlistable = {"firefox"};
    BrowserCatalog catalog({qgtest::browser("com.google.Chrome", "Chrome", BrowserFamily::chromium, "/c")});
    auto finished = OpenWindowsLoader::finish(raw, catalog, {"com.google.Chrome"}, nullptr, nullptr);
    // Chrome has a listed group and an issue at once, so a reported problem does not remove the
    // windows that were found.
    ASSERT_EQ(finished.groups.size(), 1u);
    EXPECT_EQ(finished.groups[0].entries[0].window.displayTitle(), "Mail");
    ASSERT_EQ(finished.issues.size(), 2u);
    // The issues of listed browsers first, then those of browsers nothing can list.
    EXPECT_EQ(finished.issues[0].id(), "com.google.Chrome|notAuthorized");
    EXPECT_EQ(finished.issues[1].id(), "firefox|noListing");
}
