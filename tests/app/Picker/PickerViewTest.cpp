/*
 * Builds picker views from fixture requests and checks the widgets, texts and sizes that come out.
 * A request and an environment go into a PickerState, which a PickerView turns into widgets; after
 * changing the state of a built view, a test calls rebuild() and looks the widgets up again by
 * object name or text. Clicks and toggles run the other way and must reach the state or the choose
 * callback. Each state is declared before its view, so it outlives the view that works on it. The
 * last test measures text with limitedToLines() and needs no state or view.
 */
#include "app/Picker/ExpandedFromNote.hpp"
#include "app/Picker/PickerView.hpp"
#include "app/Picker/PickerWidgets.hpp"

#include "SiteInfo/SiteInfoModel.hpp"
#include "support/PickerFixtures.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QScrollArea>

#include <cmath>

#include <gtest/gtest.h>

using namespace qg;
using namespace qg::pickerfixtures;
using F = LinkSafety::Finding;

namespace {

// Matches whole texts only, on labels and buttons. isHidden() is asked rather than !isVisible(),
// because the children of a view that was never shown are not visible, yet count as hidden only
// when something hid them. A label inside a hidden parent therefore still counts as shown.
bool showsText(const QWidget& view, const QString& text) {
    for (auto* label : view.findChildren<QLabel*>()) {
        if (label->text() == text && !label->isHidden()) return true;
    }
    for (auto* button : view.findChildren<QAbstractButton*>()) {
        if (button->text() == text && !button->isHidden()) return true;
    }
    return false;
}

// Rebuilds the view and drops the widgets of the previous build.
void rebuild(PickerView& view) {
    view.refresh();
    // A widget given up with deleteLater() stays a child of the view until its DeferredDelete
    // event is handled, and no event loop runs here to do it. Without this, findChild() could
    // return a widget of the previous build.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString moreButtonText(const QWidget& view) {
    auto* more = view.findChild<QAbstractButton*>("moreButton");
    return more ? more->text() : QString();
}

// The open-windows panel of `state` lists one Chromium window, "Docs".
void listOneOpenWindow(PickerState& state) {
    // Captures the state by reference, so the loader must not be called after the state is gone.
    // The entry is copied into the inner lambda, because it is a local of this call.
    state.loadOpenWindows = [&state](OpenWindowsModel& model) {
        OpenWindows::Entry entry;
        entry.window = OpenWindows::Window("chromium.desktop", 7, "Docs", false, {}, 12, 1);
        // The loader answers at once through done, without a thread or timer: one group with the
        // browser, its attribution and the one entry, and an empty second member.
        model.load(state.catalog, [entry](const BrowserCatalog&, OpenWindowsModel::Done done) {
            done({{{entry.browser, entry.attribution, {entry}}}, {}});
        });
    };
}

}  // namespace

TEST(PickerView, HeaderTitleOnlyInTheLargeSize) {
    PickerState state(request("https://example.com/", 2), environment());
    PickerView large(state, true, 700, {});
    EXPECT_TRUE(showsText(large, "Open with…"));
    PickerState compactState(request("https://example.com/", 2), environment());
    PickerView compact(compactState, false, 700, {});
    EXPECT_FALSE(showsText(compact, "Open with…"));
}

TEST(PickerView, SafetyWarningColour) {
    auto r = request("https://xn--mnchen-3ya.de/", 2);
    r.safety = {F{"idn", "International domain name", "münchen.de", F::Kind::domain}};
    PickerState orange(r, environment());
    PickerView orangeView(orange, true, 700, {});
    EXPECT_NE(orangeView.findChild<QWidget*>("safetyOrange"), nullptr);
    EXPECT_TRUE(showsText(orangeView, "International domain name: check that it is the site you expect"));

    // The domain finding stays first in the list, so this also shows that an XSS finding decides
    // colour and text even when it is not the first.
    r.safety.push_back(F{"script-tag", "Script tag", "<script>", F::Kind::xss});
    PickerState red(r, environment());
    PickerView redView(red, true, 700, {});
    EXPECT_NE(redView.findChild<QWidget*>("safetyRed"), nullptr);
    EXPECT_TRUE(showsText(redView, "Possible XSS attack in this link"));

    PickerState none(request("https://example.com/", 2), environment());
    PickerView noneView(none, true, 700, {});
    EXPECT_EQ(noneView.findChild<QWidget*>("safetyOrange"), nullptr);
    EXPECT_EQ(noneView.findChild<QWidget*>("safetyRed"), nullptr);
}

TEST(PickerView, ShowMoreButton) {
    AppSettings settings;
    // Six rows show before the button is needed. Seven rows leave 7 - 6 = 1 hidden, which takes
    // the singular, nine leave 3, and six leave none, so no button is expected.
    settings.pickerVisibleCount = 6;
    struct Case {
        size_t rows;
        QString text;
    } cases[] = {{7, "Show 1 more browser"}, {9, "Show 3 more browsers"}, {6, ""}};
    for (const auto& c : cases) {
        PickerState state(request("https://example.com/", c.rows), environment(settings));
        PickerView view(state, true, 700, {});
        EXPECT_EQ(moreButtonText(view), c.text) << c.rows;
    }
    PickerState state(request("https://example.com/", 9), environment(settings));
    PickerView view(state, true, 700, {});
    state.setExpanded(true);
    rebuild(view);
    EXPECT_EQ(moreButtonText(view), "Show fewer browsers");
    EXPECT_EQ(view.rowWidget(8) != nullptr, true);
    // The state is still expanded here, but with no row left there is nothing to show fewer of, so
    // the button must go and the empty message appear.
    state.setFilter("zz");
    rebuild(view);
    EXPECT_EQ(moreButtonText(view), "");
    EXPECT_TRUE(showsText(view, "no browser matches"));
}

TEST(PickerView, TrackerToggleAndSiteInfoButton) {
    PickerState plain(request("https://example.com/", 2), environment());
    PickerView plainView(plain, true, 700, {});
    EXPECT_EQ(plainView.findChild<QCheckBox*>("trackerToggle"), nullptr);

    auto r = request("https://example.com/a?id=1", 2);
    // The request carries the cleaned URL, and this holds the one from before. It has utm_source
    // and gclid beyond the kept id, which gives the count of 2 in the toggle's text.
    r.trackersRemovedFrom = *URL::parse("https://example.com/a?id=1&utm_source=x&gclid=y");
    PickerState state(r, environment());
    PickerView view(state, true, 700, {});
    auto* toggle = view.findChild<QCheckBox*>("trackerToggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), "Remove trackers (2)");
    EXPECT_TRUE(toggle->isChecked());
    toggle->setChecked(false);
    EXPECT_EQ(state.urlText(), "https://example.com/a?id=1&utm_source=x&gclid=y");

    EXPECT_EQ(view.findChild<QAbstractButton*>("siteInfoButton"), nullptr);  // no lookups: no button

    auto env = environment();
    env.siteInfoLookups = true;
    PickerState withLookups(r, env);
    PickerView lookupView(withLookups, true, 700, {});
    // Looks the button up on each call, because a rebuild may replace it and a kept pointer would
    // dangle.
    auto symbol = [&] {
        return static_cast<SymbolButton*>(lookupView.findChild<QAbstractButton*>("siteInfoButton"))->symbolName();
    };
    EXPECT_EQ(symbol(), "info.circle");
    withLookups.toggleSiteInfo();
    rebuild(lookupView);
    EXPECT_EQ(symbol(), "info.circle.fill");
}

TEST(PickerView, OffersOnlyWhatTheSystemCanDoWithItsKeyNames) {
    // Collects the label texts and tooltips of hidden widgets too, so a key name that should be
    // absent fails the test even if it is merely hidden.
    auto texts = [](const QWidget& view) {
        QStringList out;
        for (auto* label : view.findChildren<QLabel*>()) out << label->text();
        for (auto* widget : view.findChildren<QWidget*>()) out << widget->toolTip();
        return out.join('\n');
    };
    AppSettings settings;
    // The setting and the request for the panel below are not enough: the test gives this state no
    // window loader, so neither the button nor the panel may appear.
    settings.showOpenWindows = true;
    auto env = environment(settings);
    PickerState here(request("https://example.com/", 2), env);
    here.showOpenWindowsPanel();
    here.toggleHelp();
    PickerView view(here, true, 700, {});
    rebuild(view);
    EXPECT_EQ(view.findChild<Segmented*>("openIn")->titles(), QStringList({"New tab", "New window"}));
    EXPECT_EQ(view.findChild<QAbstractButton*>("siteInfoButton"), nullptr);
    EXPECT_EQ(view.findChild<QAbstractButton*>("openWindowsButton"), nullptr);
    view.adjustSize();
    EXPECT_EQ(view.width(), std::lround(view.columnWidth()));  // no open-windows panel beside the column
    QString shown = texts(view);
    for (const char* key : {"Ctrl+L", "Ctrl+N", "Ctrl+D", "Alt", "Shift private"})
        EXPECT_TRUE(shown.contains(key)) << key;
    // The Mac key symbols and the shortcuts of features that are off must be missing from every
    // text collected. Ignoring case also catches "Site info" or "Current tab" at the start of a
    // sentence.
    for (const char* absent : {"⌘", "⌥", "⇧", "Ctrl+R", "Ctrl+I", "Ctrl+W", "current tab", "site info"})
        EXPECT_FALSE(shown.contains(absent, Qt::CaseInsensitive)) << absent;

    env.siteInfoLookups = true;
    PickerState able(request("https://example.com/", 2), env);
    listOneOpenWindow(able);
    able.showOpenWindowsPanel();
    able.toggleHelp();
    PickerView ableView(able, true, 700, {});
    rebuild(ableView);
    EXPECT_EQ(ableView.findChild<Segmented*>("openIn")->titles(), QStringList({"New tab", "New window"}));
    EXPECT_NE(ableView.findChild<QAbstractButton*>("siteInfoButton"), nullptr);
    ableView.adjustSize();
    EXPECT_GT(ableView.width(), std::lround(ableView.columnWidth()));
    // On a screen of 1280 x 800 pixels at 150 % and 200 %, both fit within its margins,
    // the shortcuts shown too: the browser list gives up height and scrolls.
    for (QSize screen : {QSize(853, 533), QSize(640, 400)}) {
        // 1280 x 800 pixels at 150 % are 853 x 533 units, and at 200 % 640 x 400. With 16 taken
        // off for the margins, the view gets at most 837 x 517 and 624 x 384.
        ableView.setMaxSize(screen.width() - 16, screen.height() - 16);
        ableView.adjustSize();
        EXPECT_LE(ableView.width(), screen.width() - 16) << screen.width();
        EXPECT_LE(ableView.height(), screen.height() - 16) << screen.height();
        // The panel must still stand beside the column; dropping it to save width would pass the
        // two limits above.
        EXPECT_GT(ableView.width(), std::lround(ableView.columnWidth()));
    }
    shown = texts(ableView);
    for (const char* key : {"Ctrl+L", "Ctrl+I", "Ctrl+W", "Alt"}) EXPECT_TRUE(shown.contains(key)) << key;
    EXPECT_FALSE(shown.contains("Ctrl+R")) << "no current tab here";
    EXPECT_FALSE(shown.contains("⌘"));
}

// On a 1280 x 800 screen at 150 % and 200 %, with the open windows and the shortcuts shown,
// nothing in the column runs past its visible width (it wraps or scrolls down instead), and
// the open-windows heading is whole.
TEST(PickerView, TheColumnsContentFitsItsVisibleWidth) {
    AppSettings settings;
    settings.showOpenWindows = true;
    auto env = environment(settings);
    env.siteInfoLookups = true;
    PickerState state(request("https://example.com/", 2), env);
    listOneOpenWindow(state);
    state.showOpenWindowsPanel();
    state.toggleHelp();
    for (bool large : {true, false}) {
        PickerView view(state, large, 700, {});
        // Shown, so that the layouts give the children real positions and sizes; the geometry
        // checks below read those.
        view.show();
        for (QSize screen : {QSize(853, 533), QSize(640, 400)}) {
            view.setMaxSize(screen.width() - 16, screen.height() - 16);
            rebuild(view);
            // Lets the posted layout requests run, so the rebuilt widgets have their geometry
            // before it is measured.
            QApplication::processEvents();
            const QString where = QString("%1 at %2").arg(large ? "large" : "compact").arg(screen.width());
            const int column = static_cast<int>(std::lround(view.columnWidth()));
            auto* scroll = view.findChild<QScrollArea*>("columnScroll");
            ASSERT_NE(scroll, nullptr) << where.toStdString() << ": the column scrolls";
            // The viewport's right edge in the view's coordinates, the same ones the widgets are
            // mapped to below. The viewport does not include a scroll bar beside it, so content
            // has to end before the bar.
            const int visibleRight = scroll->viewport()->mapTo(&view, QPoint(scroll->viewport()->width(), 0)).x();
            EXPECT_LE(visibleRight, column) << where.toStdString();
            for (auto* widget : scroll->widget()->findChildren<QWidget*>()) {
                // isVisibleTo() is also false for a child of a hidden parent, whose geometry may
                // be stale.
                if (!widget->isVisibleTo(&view)) continue;
                const int right = widget->mapTo(&view, QPoint(widget->width(), 0)).x();
                EXPECT_LE(right, visibleRight) << where.toStdString() << ": " << widget->metaObject()->className()
                                               << " " << widget->objectName().toStdString();
            }
            for (auto* heading : view.findChildren<QLabel*>()) {
                if (heading->text() != "Open windows") continue;
                EXPECT_GE(heading->width(), heading->sizeHint().width()) << where.toStdString();
            }
        }
    }
}

TEST(PickerView, InvalidPatternTurnsTheLeadRed) {
    PickerState state(request("https://example.com/a", 2), environment());
    PickerView view(state, true, 700, {});
    // The pattern scope has a lead and a separate subject label. The pattern it starts with gives
    // the colour that the invalid one is compared with.
    state.setScopeIndex(static_cast<int>(PickerState::RememberChoice::pattern));
    rebuild(view);
    auto leadColour = [&] { return view.findChild<QLabel*>("rememberLead")->palette().color(QPalette::WindowText); };
    QColor valid = leadColour();
    EXPECT_NE(view.findChild<QLabel*>("rememberSubject"), nullptr);
    state.setCustomPattern("([");
    rebuild(view);
    EXPECT_NE(leadColour(), valid);
    EXPECT_EQ(view.findChild<QLabel*>("rememberLead")->text(), "⚠︎ Not a valid regular expression.");
}

TEST(PickerView, SmallHeightChangesDoNotRelayout) {
    PickerState state(request("https://example.com/", 2), environment());
    PickerView view(state, true, 700, {});
    int layouts = 0;
    // Set after the view is built, so layout changes made while building it are not counted.
    state.onLayoutChange = [&] { ++layouts; };
    double h = view.pickerHeight();
    // A height 0.4 off the current one must be ignored, one 3 off must be reported once. Without
    // such a tolerance, a measurement that changes the layout, which leads to a new measurement,
    // could go round without end.
    view.columnMeasured(h + 0.4);
    EXPECT_EQ(layouts, 0);
    view.columnMeasured(h + 3);
    EXPECT_EQ(layouts, 1);
}

TEST(PickerView, RowClickChoosesByID) {
    AppSettings settings;
    PickerState state(request("https://example.com/", 3), environment(settings));
    int chosen = -1;
    bool privately = false;
    PickerView view(state, true, 700, [&](int id, bool, bool priv) {
        chosen = id;
        privately = priv;
    });
    // The filter makes row number and id differ: the match is row 0 but its id is 1. A callback
    // given the row index would report 0.
    state.setFilter("fire");
    rebuild(view);
    auto* row = view.rowWidget(0);
    ASSERT_NE(row, nullptr);
    // Relies on the private button being the last button among the row's children; adding one
    // after it would break this lookup.
    auto* privateButton = row->findChildren<QAbstractButton*>().last();
    privateButton->click();
    EXPECT_EQ(chosen, 1);
    EXPECT_TRUE(privately);
}

TEST(PickerView, ExpandedFromNoteShowsTheShortLinkWithItsFullTooltip) {
    auto r = request("https://shop.example.com/products/lamp", 2);
    r.expandedFrom = *URL::parse("https://sho.rt/x7Yq2?ref=mail");
    PickerState state(r, environment());
    PickerView view(state, true, 700, {});
    auto* note = view.findChild<QWidget*>("expandedFromNote");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->toolTip(), "https://sho.rt/x7Yq2?ref=mail");
    // Checked without a view, on a URL with nothing but the root path: the note then names the
    // host alone, without the slash.
    EXPECT_EQ(ExpandedFromNote::text(*URL::parse("https://sho.rt/")), "Expanded from sho.rt");
    EXPECT_EQ(view.findChild<QCheckBox*>("trackerToggle"), nullptr);  // no trackers: the note stands alone
}

TEST(PickerView, SiteInfoValuesGetTheHeightTheirWrappedTextNeeds) {
    auto env = environment();
    env.siteInfoLookups = true;
    env.siteInfo = [](const URL& url, bool) {
        SiteInfoModel::Services services;
        // New memos on each call keep an answer of the large round from being reused in the
        // compact one.
        services.registrations = std::make_shared<SiteInfoMemo<DomainRegistration>>();
        services.certificates = std::make_shared<SiteInfoMemo<CertificateReport>>();
        services.registration = [](const std::string&, const SiteInfoModel::Cancel&) {
            DomainRegistration r;
            r.domain = "shop-example-with-a-rather-long-name.com";
            r.registrar = "Example Registrar, Incorporated and Sons International";
            r.registrantOrganization = "Shop Example GmbH";
            r.registrantCountry = "CA";
            r.status = {"client hold", "server transfer prohibited", "client update prohibited"};
            return r;
        };
        services.certificate = [](const std::string&, const SiteInfoModel::Cancel&) {
            CertificateReport c;
            c.trusted = true;
            c.commonName = "www.shop-example-with-a-rather-long-name.com";
            c.subjectAltNames = {"www.shop-example-with-a-rather-long-name.com", "shop-example.com"};
            c.issuerOrganization = "Example Trust Services Limited";
            c.issuerCommonName = "Example Trust Intermediate Certification Authority";
            c.chainLength = 3;
            return c;
        };
        // Both run the job on the spot instead of on a thread or through the event loop, so the
        // lookups need no waiting. The check for Lines below, made right after the toggle, relies
        // on it.
        services.background = [](SiteInfoModel::Job job) { job(); };
        services.deliver = [](SiteInfoModel::Job job) { job(); };
        return SiteInfoModel::start(url.host(), services);
    };
    for (bool large : {true, false}) {
        SCOPED_TRACE(large ? "large" : "compact");
        PickerState state(request("https://www.shop-example-with-a-rather-long-name.com/cart", 3), env);
        state.toggleSiteInfo();
        ASSERT_TRUE(state.siteInfo() && state.siteInfo()->model);
        ASSERT_TRUE(std::holds_alternative<SiteInfoModel::Lines>(state.siteInfo()->model->registration()));
        PickerView view(state, large, 700, {});
        view.show();
        QApplication::processEvents();
        // Builds the section again now that the view has its real width, and the second round of
        // events lays it out. Heights worked out before the first layout could belong to another
        // width.
        view.refresh();
        QApplication::processEvents();
        auto* section = view.findChild<QWidget*>("siteInfoSection");
        ASSERT_NE(section, nullptr);
        int checked = 0;
        for (auto* label : section->findChildren<QLabel*>()) {
            // Only wrapped labels have a height that depends on their width; hidden and empty ones
            // have nothing to cut off.
            if (!label->wordWrap() || label->isHidden() || label->text().isEmpty()) continue;
            ++checked;
            // Asks how high the text is at the width the label really got, so a height computed
            // for a wider label fails here.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
            EXPECT_LE(label->geometry().right(), label->parentWidget()->width()) << label->text().toStdString();
        }
        // Guards against passing with nothing checked: the loop has to have met at least six
        // wrapped labels.
        EXPECT_GT(checked, 5);
    }
}

TEST(PickerView, ANoteShowsAtMostTwoLinesAndALongerOneWholeAsItsTooltip) {
    const std::string failure =
        "Could not open in Chromium: exited with status 1: [8157:8157:1215/013641.174232:ERROR:content/browser/"
        "zygote_host/zygote_host_impl_linux.cc:103] Running as root without --no-sandbox is not supported. See "
        "https://crbug.com/638180 for the details of why this is so and what can be done about it.";
    for (bool large : {true, false}) {
        for (const std::string& text : {std::string("Could not open in Firefox: not found."), failure}) {
            auto r = request("https://example.com/", 2);
            r.note = text;
            PickerState state(r, environment());
            PickerView view(state, large, 700, {});
            auto* note = view.findChild<QLabel*>("requestNote");
            ASSERT_NE(note, nullptr);
            const int lineSpacing = QFontMetrics(note->font()).lineSpacing();
            // 2.5 line spacings lie between two lines and three: at a spacing of 16 that is 40,
            // above 32 and below 48.
            EXPECT_LT(note->heightForWidth(note->width()), 2.5 * lineSpacing) << large;  // two lines, not three
            if (text == failure) {
                EXPECT_TRUE(note->text().endsWith(QStringLiteral("\u2026"))) << note->text().toStdString();
                EXPECT_EQ(note->toolTip().toStdString(), failure);
            } else {
                EXPECT_EQ(note->text().toStdString(), text);
                EXPECT_TRUE(note->toolTip().isEmpty());
            }
        }
    }
}

TEST(PickerWidgets, LimitedToLinesKeepsWhatFitsAndEndsACutTextInAnEllipsis) {
    const QFont font = QApplication::font();
    // As wide as 30 digits in this font, so the test follows the font and does not fix a pixel
    // width.
    const int width = QFontMetrics(font).horizontalAdvance(QStringLiteral("0123456789")) * 3;
    struct Case {
        QString text;
        int lines;
        QString shown;
    };
    const QString word = QStringLiteral("word ");
    const std::vector<Case> cases = {
        {QStringLiteral("short"), 2, QStringLiteral("short")},
        {QStringLiteral(""), 2, QStringLiteral("")},
        // A line break of its own makes a line: a third paragraph is cut, the second ends in "…".
        {QStringLiteral("one\ntwo\nthree"), 2, QStringLiteral("one\ntwo\u2026")},
        {QStringLiteral("one\ntwo"), 2, QStringLiteral("one\ntwo")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(limitedToLines(c.text, font, width, c.lines), c.shown) << c.text.toStdString();

    const QString longText = word.repeated(60);
    const QString two = limitedToLines(longText, font, width, 2);
    EXPECT_TRUE(two.endsWith(QStringLiteral("\u2026")));
    // chopped(1) takes the ellipsis off; what is left must be an unchanged beginning of the text,
    // with nothing altered before the cut.
    EXPECT_TRUE(longText.startsWith(two.chopped(1)));
    // What is shown wraps into the two lines again.
    QLabel label(two);
    label.setFont(font);
    label.setWordWrap(true);
    const int lineSpacing = QFontMetrics(font).lineSpacing();
    EXPECT_LT(label.heightForWidth(width), 2.5 * lineSpacing);
    // More than 1.5 spacings rules out one line and less than 2.5 rules out three, so two remain;
    // a text cut too early would fail here.
    EXPECT_GT(label.heightForWidth(width), 1.5 * lineSpacing);
    const QString one = limitedToLines(longText, font, width, 1);
    // The ellipsis counts in the width too, so the cut has to leave room for it.
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(one), width);
}
