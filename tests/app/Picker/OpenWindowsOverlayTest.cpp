/*
 * Checks what the open-windows panel says about browsers, both as bare strings from the overlay's
 * static text functions and as labels and rows found by object name in a built overlay. The
 * windows and issues are made up and reach the overlay through an OpenWindowsModel: load() takes a
 * function that gets a Done callback, and calling Done delivers the groups and issues. An overlay
 * that already exists takes over a new result through refresh(), and settle() then clears away
 * replaced widgets before anything is counted. One built after Done was called shows the result at
 * once.
 */
#include "app/Picker/OpenWindowsOverlay.hpp"

#include "app/Picker/OpenWindowsLoader.hpp"

#include "support/CatalogTestSupport.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace qg;

namespace {

// tabCount is independent of the number of titles, so a window can claim more tabs than it names.
// The title stays empty by default, and each tab's address is built from its name.
OpenWindows::Window window(std::vector<std::string> titles, std::int64_t tabCount, std::string title = "") {
    std::vector<OpenWindows::Tab> tabs;
    for (auto& t : titles) tabs.push_back({t, "https://" + t + ".example/"});
    return OpenWindows::Window("chromium", 1, std::move(title), false, std::move(tabs), tabCount, 0);
}

// Knows one browser with one profile, id "Default" shown as "Me", so that tests can also name a
// browser or profile it lacks.
BrowserCatalog catalog() {
    return BrowserCatalog({qgtest::browser("chromium", "Chromium", BrowserFamily::chromium, "/usr/bin/chromium",
                                           {qgtest::profile("Default", "Me")})});
}

// Finds labels at any depth, hidden ones too, as findChildren() does not look at visibility.
// Checks with contains() compare whole label texts, not parts of them.
QStringList texts(const QWidget& widget) {
    QStringList shown;
    for (auto* label : widget.findChildren<QLabel*>())
        if (!label->text().isEmpty()) shown << label->text();
    return shown;
}

// Widgets released with deleteLater() stay children of the overlay until their DeferredDelete
// event is delivered, which does not happen by itself here as no event loop runs. Without this,
// findChildren() could still count the rows of the previous result.
void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

}  // namespace

TEST(OpenWindowsOverlay, DetailLinesAndGroupTitles) {
    EXPECT_EQ(OpenWindowsOverlay::detailText(window({"Inbox"}, 1), true), "1 tab · Inbox");
    // Three tab names are shown, and the rest is counted from tabCount: 9 - 3 = 6, although only
    // one more title is given.
    EXPECT_EQ(OpenWindowsOverlay::detailText(window({"a", "b", "c", "d"}, 9), false), "9 tabs · a · b · c +6 more");
    EXPECT_EQ(OpenWindowsOverlay::detailText(window({}, 3), true), "3 tabs");

    using R = WindowAttribution::Result;
    const auto cat = catalog();
    EXPECT_EQ(OpenWindowsOverlay::groupTitle({"chromium", R::profile("Default"), {}}, cat), "Chromium · Me");
    // An id the catalog does not have is shown as it is, for a profile here and for a browser
    // ("brave") below.
    EXPECT_EQ(OpenWindowsOverlay::groupTitle({"chromium", R::profile("Profile 9"), {}}, cat), "Chromium · Profile 9");
    EXPECT_EQ(OpenWindowsOverlay::groupTitle({"chromium", R::unknown(), {}}, cat), "Chromium · Profile unknown");
    EXPECT_EQ(OpenWindowsOverlay::groupTitle({"chromium", R::privateWindow(), {}}, cat), "Chromium · Private");
    EXPECT_EQ(OpenWindowsOverlay::groupTitle({"brave", R::noProfiles(), {}}, cat), "brave");
}

TEST(OpenWindowsOverlay, ShowsEachPhaseAndHighlightsByFocusOrPointer) {
    auto model = std::make_shared<OpenWindowsModel>();
    OpenWindowsModel::Done answer;
    // Done is only stored, which keeps the model in its loading phase until the test calls
    // answer().
    model->load(catalog(), [&](const BrowserCatalog&, OpenWindowsModel::Done done) { answer = std::move(done); });
    int reloads = 0;
    OpenWindowsOverlay::Actions actions;
    actions.reload = [&] { ++reloads; };
    OpenWindowsOverlay overlay(model, catalog(), true, nullptr, nullptr, actions);
    EXPECT_TRUE(texts(overlay).contains("Reading the windows of your browsers…"));
    EXPECT_FALSE(overlay.findChild<QAbstractButton*>("openWindowsReload")->isEnabled());
    EXPECT_EQ(overlay.findChild<QLabel*>("openWindowsCount"), nullptr);
    EXPECT_TRUE(texts(overlay).contains("Click a window, or Ctrl+W to pick one with the keyboard"));

    // Loaded with issues but no windows: the issues, not the text that nothing is open.
    using P = OpenWindowsCollector::Problem;
    answer({{}, {{"chromium", "Chromium", P::unlistedInstance()}, {"chromium", "Chromium", P::failed("gone")}}});
    // The argument tells whether the panel has the keyboard focus, which decides below which row
    // is highlighted.
    overlay.refresh(false);
    settle();
    EXPECT_EQ(overlay.findChild<QLabel*>("openWindowsNone"), nullptr);
    EXPECT_EQ(overlay.findChildren<QWidget*>("openWindowsIssue").size(), 2);
    EXPECT_TRUE(texts(overlay).contains("The windows of Chromium could not be read."));
    EXPECT_TRUE(overlay.findChild<QAbstractButton*>("openWindowsReload")->isEnabled());

    // Nothing at all: only that text.
    model->load(catalog(), [](const BrowserCatalog&, OpenWindowsModel::Done done) { done({}); });
    overlay.refresh(false);
    settle();
    ASSERT_NE(overlay.findChild<QLabel*>("openWindowsNone"), nullptr);
    EXPECT_EQ(overlay.findChild<QLabel*>("openWindowsNone")->text(),
              "No browser window is open. Only Chromium-family browsers that are running can be listed; Firefox "
              "cannot.");
    EXPECT_TRUE(overlay.findChildren<QWidget*>("openWindowsIssue").isEmpty());

    // Two windows: the count, an untitled one, and the highlight.
    auto first = OpenWindows::Entry{window({"Inbox"}, 1), "chromium", WindowAttribution::Result::unknown()};
    auto second = first;
    second.window = OpenWindows::Window("chromium", 2, "", false, {}, 0, 0);
    model->load(catalog(), [&](const BrowserCatalog&, OpenWindowsModel::Done done) {
        // Both entries are put into one group by hand, though their processes differ (1 and 2);
        // the groups do not come from OpenWindows::groups() here.
        done({{{"chromium", WindowAttribution::Result::unknown(), {first, second}}}, {}});
    });
    overlay.refresh(false);
    settle();
    EXPECT_EQ(overlay.findChild<QLabel*>("openWindowsCount")->text(), "2");
    EXPECT_EQ(overlay.findChildren<QWidget*>("openWindowsRow").size(), 2);
    EXPECT_TRUE(texts(overlay).contains("Untitled window"));
    EXPECT_FALSE(overlay.findChild<QWidget*>("openWindowsGroup")->toolTip().isEmpty());  // why the profile is unknown

    EXPECT_FALSE(overlay.isHighlighted(0));  // without focus only the pointer highlights
    overlay.rowEntered(1);
    EXPECT_TRUE(overlay.isHighlighted(1));
    overlay.refresh(true);
    model->move(-1);  // with focus the keyboard selection does
    // The pointer is still on row 1, yet just the selected row may be highlighted. Which row
    // move() ends on is left open: with two rows, 1 - selected() is the other one.
    EXPECT_TRUE(overlay.isHighlighted(model->selected()));
    EXPECT_FALSE(overlay.isHighlighted(1 - model->selected()));
    overlay.rowLeft(1);
    EXPECT_FALSE(overlay.hovered().has_value());
    EXPECT_EQ(reloads, 0);
}

// What the panel says is so: a Firefox that runs cannot be listed; of two Chromium
// processes the one without a port is named, with the command that starts it on its own
// data folder with a port the browser picks and what that port costs; windows of another
// process are grouped apart and a window on another display is marked.
TEST(OpenWindowsOverlay, SaysWhichBrowserAndProcessItIsAbout) {
    using P = OpenWindowsCollector::Problem;
    using R = WindowAttribution::Result;
    auto model = std::make_shared<OpenWindowsModel>();
    auto entry = OpenWindows::Entry{window({"Inbox"}, 1), "chromium", R::profile("Default")};
    const char* home = std::getenv("HOME");
    // The group title below shortens the home folder to ~, so HOME must be set and be longer than
    // a bare "/".
    ASSERT_TRUE(home && std::string(home).size() > 1);
    auto other =
        OpenWindows::Entry{window({"Elsewhere"}, 1), "chromium", R::unknown(), 77, std::string(home) + "/other"};
    other.display = ":1";
    const OpenWindowsModel::Issue portless{"chromium", "Chromium", P::noDevToolsPort(), 78, "/tmp/my data"};
    model->load(catalog(), [&](const BrowserCatalog&, OpenWindowsModel::Done done) {
        done({OpenWindows::groups({entry, other}, catalog()),
              {{"firefox-esr", "Firefox ESR", P::noListing()}, portless}});
    });
    OpenWindowsOverlay overlay(model, catalog(), true, nullptr, nullptr, {});
    const auto shown = texts(overlay);
    EXPECT_TRUE(shown.contains("Firefox ESR is open, but its windows cannot be listed: it has no DevTools port."))
        << shown.join("\n").toStdString();
    EXPECT_TRUE(shown.contains(
        "Chromium (/tmp/my data) was started without a DevTools port, so its windows cannot be listed."));
    // The quotes enclose the whole argument; without them a shell would split it at the space into
    // two.
    EXPECT_EQ(overlay.findChild<QLabel*>("openWindowsRemedy")->text(),
              "Quit it, then start it with: chromium '--user-data-dir=/tmp/my data' --remote-debugging-port=0");
    EXPECT_EQ(overlay.findChild<QLabel*>("openWindowsCost")->text(),
              "While that port is open, any program on this computer can drive the browser: open, read and close its "
              "tabs.");
    EXPECT_EQ(overlay.findChildren<QWidget*>("openWindowsGroup").size(), 2);
    // The group of the second process comes after the known profile; its data folder tells it
    // apart.
    EXPECT_EQ(OpenWindowsOverlay::groupTitle(model->groups().at(1), catalog()), "Chromium · Profile unknown · ~/other");
    EXPECT_EQ(OpenWindowsOverlay::entryDetail(other, true), "On display :1 · 1 tab · Elsewhere");
    EXPECT_EQ(OpenWindowsOverlay::entryDetail(entry, true), "1 tab · Inbox");
    // This value marks a display that is another one but not known by name, so a phrase stands in
    // for the name.
    other.display = std::string(OpenWindowsLoader::unknownDisplay);
    EXPECT_EQ(OpenWindowsOverlay::entryDetail(other, true), "On another display · 1 tab · Elsewhere");
    // Without a data folder in the issue, the command has no --user-data-dir.
    EXPECT_EQ(OpenWindowsOverlay::remedyCommand({"chromium", "Chromium", P::noDevToolsPort()}),
              "chromium --remote-debugging-port=0");
    // With a process id but no data folder, the id tells the group apart.
    EXPECT_EQ(OpenWindowsOverlay::groupTitle({"chromium", R::privateWindow(), {}, 5, std::nullopt}, catalog()),
              "Chromium · Private · process 5");
}

// Several browsers that cannot be listed beside a window, in a panel as high as the
// picker: every line of what the panel says about them is shown whole (scrolled to, not
// cut off), the command to copy included.
TEST(OpenWindowsOverlay, ShowsEveryIssueWholeInAShortPanel) {
    using P = OpenWindowsCollector::Problem;
    using R = WindowAttribution::Result;
    auto model = std::make_shared<OpenWindowsModel>();
    const std::vector<OpenWindows::Entry> entries{{window({"Inbox"}, 1), "chromium", R::profile("Default")},
                                                  {window({"News"}, 1), "chromium", R::profile("Default")}};
    // The issues cover a process with a data folder, a process without one, and no process at all,
    // so that texts of different length are laid out.
    std::vector<OpenWindowsModel::Issue> issues{
        {"chromium", "Chromium", P::noDevToolsPort(), 78, "/home/me/work-chromium"},
        {"chromium", "Chromium", P::noDevToolsPort(), 79, std::nullopt},
        {"chromium", "Chromium", P::unlistedInstance()},
        {"firefox-esr", "Firefox", P::noListing()}};
    model->load(catalog(), [&](const BrowserCatalog&, OpenWindowsModel::Done done) {
        done({OpenWindows::groups(entries, catalog()), issues});
    });
    OpenWindowsOverlay overlay(model, catalog(), true, nullptr, nullptr, {});
    overlay.resize(400, 440);
    overlay.show();
    // Heights are only real once the shown panel has been laid out, which needs the pending
    // events.
    QApplication::processEvents();
    const auto rows = overlay.findChildren<QWidget*>("openWindowsIssue");
    ASSERT_EQ(rows.size(), 4);
    for (auto* row : rows)
        for (auto* text : row->findChildren<QLabel*>()) {
            if (text->text().isEmpty()) continue;
            // heightForWidth() gives the height the wrapped text needs at the width the label
            // really got; a smaller label would cut off lines.
            EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();
        }
}
