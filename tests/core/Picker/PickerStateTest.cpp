/*
 * Builds pickers from fixture requests and environments, changes them through their setters and
 * checks what they would show: rows, filter, what to remember and for how long, the link, its
 * findings and the side panels. The request brings the link and its candidates; the environment
 * brings the settings and what the system can do. Where the picker reaches outside itself, a test
 * puts in its own hook, such as mouseLocation, loadOpenWindows or siteInfo, and checks the calls
 * it gets or the state that follows. Choices and durations are set by index, so several tests lean
 * on their order.
 */
#include "support/PickerFixtures.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace qg::pickerfixtures;
using Choice = PickerState::RememberChoice;

namespace {

AppSettings settingsWith(int64_t visible, int64_t columns) {
    AppSettings s;
    s.pickerVisibleCount = visible;
    s.pickerColumns = columns;
    return s;
}

// Ids follow the order of the request's candidates, so they tell which rows were kept and in what
// order.
std::vector<int> ids(const std::vector<PickerRow>& rows) {
    std::vector<int> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
}

}  // namespace

TEST(PickerState, RowsCarryLabelsAccountsDetailsAndPrivateSupport) {
    auto r = request("https://example.com/a", 5);
    // This text is expected first in the row's detail, with a middle dot before the rest. Row 3
    // has nothing to tell, so its detail is empty.
    r.candidates[0].reasons.push_back(Reason{"other", "Used most for this site", std::nullopt});
    PickerState state(r, environment());
    ASSERT_EQ(state.rows.size(), 5u);
    EXPECT_EQ(ids(state.rows), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(state.rows[0].detail, "Used most for this site · Open in the frontmost window");
    EXPECT_EQ(state.rows[0].account, "me@gmail.com");
    EXPECT_FALSE(state.rows[1].account.has_value());
    EXPECT_EQ(state.rows[3].detail, "");
    EXPECT_TRUE(state.rows[0].supportsPrivate);
    EXPECT_TRUE(state.rows[1].supportsPrivate);
    EXPECT_FALSE(state.rows[4].supportsPrivate);  // family without private windows
    EXPECT_TRUE(state.rows[0].avatar.has_value());
    EXPECT_FALSE(state.rows[1].avatar.has_value());

    auto env = environment();
    // Same request, but a catalog that knows browsers only: row 0, which supported private windows
    // above, no longer does.
    env.catalog.browserLevelOnly = true;
    PickerState levelOnly(r, env);
    EXPECT_FALSE(levelOnly.rows[0].supportsPrivate);
}

TEST(PickerState, CollapsedLimitAndColumns) {
    // The visible setting is held between 4 and 20, so 2 shows four rows. Automatic columns follow
    // the rows on show: six fit in one, seven or nine need two, which is why expanding the fourth
    // case from six to nine rows adds a column. A column setting of 3 stands even with two rows.
    struct Case {
        int64_t visible, columnSetting;
        size_t rows;
        bool expanded;
        int limit, visibleRows, columns;
    } cases[] = {
        {2, 0, 9, false, 4, 4, 1}, {50, 0, 9, false, 9, 9, 2}, {6, 0, 9, false, 6, 6, 1},
        {6, 0, 9, true, 6, 9, 2},  {6, 3, 2, false, 6, 2, 3},  {10, 0, 7, false, 10, 7, 2},
    };
    for (const auto& c : cases) {
        PickerState state(request("https://example.com/", c.rows),
                          environment(settingsWith(c.visible, c.columnSetting)));
        state.setExpanded(c.expanded);
        // The limit isn't cut to the number of rows: a setting of 50 gives 20 although there are
        // nine. visibleRows does the cutting.
        EXPECT_EQ(state.collapsedLimit, std::min<int>(20, std::max<int>(4, static_cast<int>(c.visible))));
        EXPECT_EQ(static_cast<int>(state.visibleRows().size()), c.visibleRows) << c.visible << " " << c.rows;
        EXPECT_EQ(state.columns(), c.columns) << c.visible << " " << c.rows << " " << c.expanded;
    }
}

TEST(PickerState, FilterSearchesLabelsAndAccountsOfHiddenRowsAndResetsSelection) {
    PickerState state(request("https://example.com/", 9), environment(settingsWith(4, 0)));
    int changes = 0;
    state.onChange = [&] { ++changes; };
    // A selection other than 0, so that the reset by the filter shows.
    state.setSelected(2);
    // Surrounding spaces are dropped and case is ignored, and the search covers all nine rows, not
    // just the four on show.
    state.setFilter("  LAB@uni ");  // the account of row 5, beyond the limit
    EXPECT_TRUE(state.isFiltering());
    EXPECT_EQ(ids(state.visibleRows()), std::vector<int>{5});
    EXPECT_EQ(state.selected(), 0);
    EXPECT_EQ(state.columns(), 1);  // filtering does not change the column count

    state.setFilter("gm");
    EXPECT_EQ(ids(state.visibleRows()), (std::vector<int>{0, 7}));
    state.setFilter("fire");
    EXPECT_EQ(ids(state.visibleRows()), (std::vector<int>{1, 6, 8}));
    // Spaces alone count as no filter, so the collapsed limit of four applies again.
    state.setFilter("   ");
    EXPECT_FALSE(state.isFiltering());
    EXPECT_EQ(state.visibleRows().size(), 4u);
    // At least one call for each of the four filters; a lower bound, so further calls for
    // selection changes do no harm.
    EXPECT_GE(changes, 4);
}

TEST(PickerState, RememberChoicesStepAndWrap) {
    auto plain = request("https://example.com/", 3);
    PickerState five(plain, environment());
    EXPECT_EQ(five.choices().size(), 5u);
    // The choices run once, page, host, domain, pattern, so one step back from once wraps to
    // pattern.
    five.moveScope(-1);
    EXPECT_EQ(five.currentChoice(), Choice::pattern);
    five.moveScope(1);
    EXPECT_EQ(five.currentChoice(), Choice::once);

    auto withWindow = plain;
    // The window choice needs both an app and a window title. With the app alone, as at the end of
    // this test, there are still five.
    withWindow.sourceApp = "org.example.Chat";
    withWindow.sourceWindow = "Team room — Chat";
    PickerState six(withWindow, environment());
    ASSERT_TRUE(six.windowScope.has_value());
    EXPECT_EQ(six.choices().back(), Choice::window);
    six.moveScope(-1);
    EXPECT_EQ(six.currentChoice(), Choice::window);
    // Window is index 5 of six, and (5 + 3) % 6 = 2, which is host.
    six.moveScope(3);
    EXPECT_EQ(six.currentChoice(), Choice::host);

    six.setScopeIndex(42);  // no choice: counts as once
    EXPECT_FALSE(six.remember().has_value());
    six.moveScope(1);
    EXPECT_EQ(six.currentChoice(), Choice::page);

    auto noTitle = plain;
    noTitle.sourceApp = "org.example.Chat";
    EXPECT_EQ(PickerState(noTitle, environment()).choices().size(), 5u);
}

TEST(PickerState, RememberScopesAndEditedWindowPattern) {
    auto r = request("https://news.example.co.uk/story?id=4", 3);
    r.sourceApp = "org.example.Chat";
    r.sourceWindow = "Team room — Chat";
    PickerState state(r, environment());
    // What each choice should have remembered. The pattern and window scopes hold values the state
    // worked out itself, so they are read from it before anything is edited.
    std::vector<std::pair<Choice, std::optional<RememberScope>>> cases{
        {Choice::once, std::nullopt},
        {Choice::page, RememberScope::page()},
        {Choice::host, RememberScope::host()},
        {Choice::domain, RememberScope::domain()},
        {Choice::pattern, RememberScope::pattern(state.customPattern())},
        {Choice::window, RememberScope::appWindow(*state.windowScope)},
    };
    for (const auto& [choice, scope] : cases) {
        // The enumerator values double as indices into choices(), so the two have to keep the same
        // order.
        state.setScopeIndex(static_cast<int>(choice));
        EXPECT_EQ(state.remember(), scope) << static_cast<int>(choice);
    }
    EXPECT_FALSE(state.customPattern().empty());

    // An edited pattern becomes the label as well, while the app stays the one the link came from.
    state.setWindowPattern("^Team");
    auto edited = state.editedWindowScope();
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->pattern, "^Team");
    EXPECT_EQ(edited->label, "^Team");
    EXPECT_EQ(edited->app, "org.example.Chat");
}

TEST(PickerState, SummaryTexts) {
    auto r = request("https://news.example.com/a", 3);
    PickerState state(r, environment());
    EXPECT_EQ(state.rememberSummary(), "Opens this link only; nothing is remembered.");
    // When there is nothing to name, the first part holds the whole summary and the second stays
    // empty.
    EXPECT_EQ(state.rememberParts().first, state.rememberSummary());

    state.setScopeIndex(static_cast<int>(Choice::host));
    EXPECT_THAT(state.rememberSummary(), HasSubstr("with the browser you pick"));
    // With a scope that names something, the sentence is split, so that the subject can be shown
    // apart from the lead.
    auto [lead, subject] = state.rememberParts();
    EXPECT_EQ(lead, "From now on, the browser you pick will always open:");
    EXPECT_TRUE(subject.has_value());

    state.setScopeIndex(static_cast<int>(Choice::pattern));
    // The group and the bracket are never closed, so this can't compile. The empty pattern further
    // down gets the same warning, though as a regular expression it would compile and match
    // anything.
    state.setCustomPattern("([");
    EXPECT_EQ(state.rememberSummary(), "⚠︎ Not a valid regular expression.");
    EXPECT_FALSE(state.rememberParts().second.has_value());
    state.setCustomPattern("");
    EXPECT_EQ(state.rememberSummary(), "⚠︎ Not a valid regular expression.");

    // A mailto link has no host, so there is no domain to remember.
    PickerState noHost(request("mailto:someone@example.com", 2), environment());
    noHost.setScopeIndex(static_cast<int>(Choice::domain));
    EXPECT_EQ(noHost.rememberSummary(), "⚠︎ This link has no host.");
}

TEST(PickerState, DurationsCycleAndSetTheExpiryLead) {
    AppSettings s;
    // Given out of order on purpose: the hour comes second here but has to be first in the
    // picker's list.
    s.rememberDurations = {RememberDuration(1, RememberDuration::Unit::week),
                           RememberDuration(1, RememberDuration::Unit::hour),
                           RememberDuration(0, RememberDuration::Unit::day)};
    PickerState state(request("https://example.com/", 3), environment(s));
    ASSERT_EQ(state.durations.size(), 3u);
    EXPECT_EQ(state.durations[0], RememberDuration(1, RememberDuration::Unit::hour));  // sorted by expiry
    // Index 0 means no expiry and 1 to 3 pick a duration, so three durations make four positions
    // and four steps lead back to 0.
    std::vector<int> seen{state.durationIndex()};
    for (int i = 0; i < 4; ++i) {
        state.cycleDuration();
        seen.push_back(state.durationIndex());
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 0}));

    // A scope has to be set for the lead to speak of remembering at all; with the duration back at
    // 0 it says "From now on", and with one chosen it names the end.
    state.setScopeIndex(static_cast<int>(Choice::domain));
    EXPECT_FALSE(state.expiryText().has_value());
    EXPECT_EQ(state.rememberParts().first, "From now on, the browser you pick will always open:");
    state.setDurationIndex(1);
    auto expiry = state.expiryText();
    ASSERT_TRUE(expiry);
    EXPECT_THAT(*expiry, HasSubstr("Dec"));
    EXPECT_EQ(state.rememberParts().first, "Until " + *expiry + ", the browser you pick will open:");
    // An index beyond the list gives no duration, just as 0 does.
    state.setDurationIndex(9);
    EXPECT_FALSE(state.duration().has_value());
}

TEST(PickerState, EditedLinkFallsBackToTheRequest) {
    PickerState state(request("https://example.com/a", 2), environment());
    // Spaces and the line break around the text are dropped before it is read as a link.
    state.setURLText("  https://other.example.org/b \n");
    EXPECT_EQ(state.currentURL().absoluteString(), "https://other.example.org/b");
    // Text that can't be read as a link leaves the requested one in force, so currentURL still has
    // a link to give.
    state.setURLText("not a link at all");
    EXPECT_EQ(state.currentURL().absoluteString(), "https://example.com/a");
}

// A look-alike host is shown in its ASCII form, and the untouched field still opens
// the link as it came; an edit is read as written.
TEST(PickerState, AddressFieldShowsALookAlikeHostInItsASCIIForm) {
    // A hex escape takes in the hex digits that follow it, so the second link is split before
    // "cher", whose c would otherwise become part of \xBC. The first needs no split, as p is not a
    // hex digit. Links already in ASCII, with a port or with percent escapes are shown unchanged.
    const struct {
        const char* link;
        const char* shown;
    } cases[] = {
        {"https://\xD0\xB0pple.com/login?a=1#top", "https://xn--pple-43d.com/login?a=1#top"},  // a Cyrillic "a"
        {"https://b\xC3\xBC"
         "cher.example/",
         "https://xn--bcher-kva.example/"},
        {"https://xn--pple-43d.com/", "https://xn--pple-43d.com/"},
        {"https://example.com:8080/x", "https://example.com:8080/x"},
        {"file:///home/me/a%20b.html", "file:///home/me/a%20b.html"},
    };
    for (const auto& c : cases) {
        PickerState state(request(c.link, 2), environment());
        EXPECT_EQ(state.urlText(), c.shown) << c.link;
        // While the field is untouched, the link keeps its original spelling; reading back the
        // shown text would give the ASCII host instead.
        EXPECT_EQ(state.currentURL().absoluteString(), c.link) << c.link;
    }

    PickerState edited(request("https://\xD0\xB0pple.com/login", 2), environment());
    // Once edited, the ASCII host is kept as typed and isn't turned back into the Cyrillic one.
    edited.setURLText("https://xn--pple-43d.com/other");
    EXPECT_EQ(edited.currentURL().host(), "xn--pple-43d.com");
}

TEST(PickerState, TrackerSwitchRewritesTheLink) {
    auto r = request("https://shop.example.com/item?id=7", 2);
    // The link as it was before its trackers were taken out. The two parameters that the request's
    // link lacks are the tracker names; id is in both and isn't one.
    r.trackersRemovedFrom = *URL::parse("https://shop.example.com/item?id=7&utm_source=mail&fbclid=x");
    PickerState state(r, environment());
    EXPECT_EQ(state.trackerNames(), (std::vector<std::string>{"utm_source", "fbclid"}));
    // An edit made first, to show that the switch replaces it: the field gets one of the request's
    // two links, with or without trackers, and the typed text is gone.
    state.setURLText("https://edited.example.com/");
    state.setStripTrackers(false);
    EXPECT_FALSE(state.stripTrackers());
    EXPECT_EQ(state.urlText(), "https://shop.example.com/item?id=7&utm_source=mail&fbclid=x");
    state.setStripTrackers(true);
    EXPECT_EQ(state.urlText(), "https://shop.example.com/item?id=7");

    PickerState clean(request("https://example.com/?q=1", 2), environment());
    EXPECT_TRUE(clean.trackerNames().empty());
}

TEST(PickerState, SafetyFindingsSplitByKind) {
    using F = LinkSafety::Finding;
    // The findings are counted by kind, wherever they stand in the list. An international name
    // alone doesn't make the domain deceptive; mixed scripts beside it do.
    struct Case {
        std::vector<F> findings;
        size_t xss, domain;
        bool deceptive;
    } cases[] = {
        {{}, 0, 0, false},
        {{F{"idn", "International domain name", "xn--", F::Kind::domain}}, 0, 1, false},
        {{F{"idn", "International domain name", "a", F::Kind::domain},
          F{"mixed-script", "Mixed scripts", "b", F::Kind::domain}},
         0,
         2,
         true},
        {{F{"script-tag", "Script tag", "<script>", F::Kind::xss}, F{"idn", "IDN", "c", F::Kind::domain},
          F{"js-scheme", "Script scheme", "javascript:", F::Kind::xss}},
         2,
         1,
         false},
    };
    for (const auto& c : cases) {
        auto r = request("https://example.com/", 1);
        r.safety = c.findings;
        PickerState state(r, environment());
        EXPECT_EQ(state.xssFindings().size(), c.xss);
        EXPECT_EQ(state.domainFindings().size(), c.domain);
        EXPECT_EQ(state.domainIsDeceptive(), c.deceptive);
    }
}

TEST(PickerState, OnlyAMovingPointerSelectsByHovering) {
    PickerState state(request("https://example.com/", 5), environment());
    PickerState::Point pointer{10, 10};
    // Captures by reference, so assigning to pointer moves the mouse as far as the picker can
    // tell.
    state.mouseLocation = [&] { return std::optional<PickerState::Point>(pointer); };
    state.restingPointer = pointer;  // a key moved the selection, or the panel appeared here
    state.setSelected(3);
    // The pointer is still at its resting point, so it was the row that came to the pointer and
    // not the other way round, and the selection stays.
    state.hover(1);
    EXPECT_EQ(state.selected(), 3);
    pointer = {11, 10};
    state.hover(1);
    EXPECT_EQ(state.selected(), 1);
    // The list is rebuilt under the pointer, which stays where it is.
    state.setSelected(0);
    // By now (11, 10) is the resting point, so another row turning up there doesn't select.
    state.hover(2);
    EXPECT_EQ(state.selected(), 0);
}

TEST(PickerState, OffersOnlyWhatTheSystemCanDo) {
    AppSettings s;
    s.openIn = OpenIn::currentTab;
    s.showSiteInfoAutomatically = true;
    auto env = environment(s);
    // The fixtures' environment offers neither the current tab nor site info, so both settings ask
    // for something that can't be had.
    PickerState here(request("https://example.com/", 2), env);
    EXPECT_FALSE(here.offersCurrentTab);
    EXPECT_EQ(here.openIn(), OpenIn::newTab);  // a current-tab setting opens new tabs, as launching does
    EXPECT_FALSE(here.offersSiteInfo);
    EXPECT_FALSE(here.siteInfo().has_value());
    // Asking by hand doesn't help either while site info isn't offered.
    here.toggleSiteInfo();
    EXPECT_FALSE(here.siteInfo().has_value());
    here.showOpenWindowsPanel();  // nothing loads the list here: it stays empty
    EXPECT_FALSE(here.hasOpenWindows());
    EXPECT_FALSE(here.offersOpenWindows());

    // Turns on site info alone; the current tab stays off, so the two are independent.
    env.siteInfoLookups = true;
    PickerState able(request("https://example.com/", 2), env);
    EXPECT_FALSE(able.offersCurrentTab);
    EXPECT_TRUE(able.siteInfo().has_value());  // started at once, as the setting asks
    // The loader calls done straight away, so the list is filled by the time showOpenWindowsPanel
    // returns. The entry is captured by value, so the inner function doesn't depend on this local
    // variable.
    able.loadOpenWindows = [&](OpenWindowsModel& model) {
        OpenWindows::Entry entry;
        entry.window = OpenWindows::Window("chromium.desktop", 7, "Docs", false, {}, 12, 1);
        entry.browser = "chromium.desktop";
        model.load(able.catalog, [entry](const BrowserCatalog&, OpenWindowsModel::Done done) {
            done({{{entry.browser, entry.attribution, {entry}}}, {}});
        });
    };
    EXPECT_TRUE(able.offersOpenWindows());  // it can still be loaded
    able.showOpenWindowsPanel();
    EXPECT_TRUE(able.hasOpenWindows());
    EXPECT_TRUE(able.offersOpenWindows());
}

TEST(PickerState, PanelsHelpAndLayoutCalls) {
    AppSettings s;
    s.showOpenWindows = true;
    auto env = environment(s);
    env.siteInfoLookups = true;
    PickerState state(request("https://example.com/", 5), env);
    int layouts = 0, loads = 0;
    state.onLayoutChange = [&] { ++layouts; };
    // Only counts and never fills the model, so the list stays empty while its panel opens and
    // closes.
    state.loadOpenWindows = [&](OpenWindowsModel&) { ++loads; };

    state.setExpanded(false);
    EXPECT_EQ(layouts, 0);  // unchanged
    state.setExpanded(true);
    state.toggleHelp();
    EXPECT_TRUE(state.showHelp());
    state.toggleSiteInfo();
    EXPECT_TRUE(state.siteInfo().has_value());
    state.toggleSiteInfo();
    EXPECT_FALSE(state.siteInfo().has_value());
    // One call each for expanding and help, and two for showing and hiding the site info.
    EXPECT_EQ(layouts, 4);

    state.toggleOpenWindows();  // opens the list and moves the keyboard there
    EXPECT_TRUE(state.openWindows() != nullptr);
    EXPECT_TRUE(state.windowsFocused());
    EXPECT_EQ(loads, 1);
    // The second toggle only gives the keyboard back; the list stays open.
    state.toggleOpenWindows();
    EXPECT_FALSE(state.windowsFocused());
    EXPECT_TRUE(state.openWindows() != nullptr);
    // Closing drops the list but leaves the setting on, so the next toggle opens it again and has
    // to load afresh, which makes two loads.
    state.closeOpenWindows();
    EXPECT_FALSE(state.openWindows() != nullptr);
    EXPECT_TRUE(state.showOpenWindows());
    state.toggleOpenWindows();
    EXPECT_EQ(loads, 2);

    // With the setting off, the toggle opens nothing.
    s.showOpenWindows = false;
    PickerState off(request("https://example.com/", 2), environment(s));
    off.toggleOpenWindows();
    EXPECT_FALSE(off.openWindows() != nullptr);
}

TEST(PickerState, SiteInfoStartsByItselfOnlyForPublicNamesAndIsCancelledWhenHiddenOrClosed) {
    AppSettings s;
    s.showSiteInfoAutomatically = true;
    auto env = environment(s);
    env.siteInfoLookups = true;
    std::vector<std::pair<std::string, bool>> started;  // host, automatic
    // Keeps each model alive after its picker is gone, so that its cancellation can still be
    // checked.
    std::vector<std::shared_ptr<SiteInfoModel>> models;
    env.siteInfo = [&](const URL& url, bool automatic) {
        started.emplace_back(url.host().value_or(""), automatic);
        SiteInfoModel::Services services;
        // Dropping the jobs keeps the lookups open, so a model can only end by being cancelled.
        services.background = [](SiteInfoModel::Job) {};  // the lookups never answer here
        services.deliver = [](SiteInfoModel::Job) {};
        models.push_back(SiteInfoModel::start(url.host(), services));
        return models.back();
    };
    // A local name, a private address and a .local name: none may set off a lookup by itself,
    // although the setting asks for it.
    for (const char* link : {"https://localhost/", "http://192.168.1.4/", "https://printer.local/"}) {
        PickerState local(request(link, 2), env);
        EXPECT_FALSE(local.siteInfo().has_value()) << link;
    }
    EXPECT_TRUE(started.empty());

    {
        // The inner scope ends the picker's life before the last checks, which stands for closing
        // the panel.
        PickerState state(request("https://shop.example.com/", 2), env);
        ASSERT_TRUE(state.siteInfo().has_value());
        EXPECT_TRUE(state.siteInfo()->automatic);
        state.toggleSiteInfo();  // hidden: its lookups are given up
        EXPECT_TRUE(models.back()->cancelled());
        state.toggleSiteInfo();  // asked for again: a new model, on request
        EXPECT_FALSE(state.siteInfo()->automatic);
        EXPECT_FALSE(models.back()->cancelled());
    }  // the panel closes
    EXPECT_TRUE(models.back()->cancelled());
    // The hidden panel starts anew when asked for, the second time not as an automatic start, and
    // the local links have left no entry.
    EXPECT_THAT(started, ElementsAre(std::pair{std::string("shop.example.com"), true},
                                     std::pair{std::string("shop.example.com"), false}));
}
