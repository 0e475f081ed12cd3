/*
 * Lays out the signal sources as numbered sections in one scrolling column and keeps their status
 * texts current. The constructor builds the widgets once, and refresh() then fills, shows or hides
 * the ones that depend on state, reading it from model_. Host signals, the tab being shown, the
 * application becoming active and some of the controls here lead to refresh(). Where the model has
 * to look again first, it is told before refresh() reads it. The section builders must run before
 * the first refresh(), which uses their widgets without null checks.
 */
#include "app/Settings/SignalsTab.hpp"

#include "SettingsPanes/IntegrationTabModel.hpp"
#include "Support/L10n.hpp"
#include "app/Platform/DesktopPlatform.hpp"
#include "app/Settings/BoundControls.hpp"
#include "app/Settings/CaptionLines.hpp"
#include "app/Settings/FormLayout.hpp"
#include "app/Settings/PermissionGuideView.hpp"
#include "app/Settings/SettingsStyle.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace qg {

using FormLayout::note;
using FormLayout::section;
using SettingsStyle::caption;
using SettingsStyle::text;

namespace {
// Makes a coloured status line from a symbol and a localised sentence. The colour goes into the
// style sheet by name: green below gives "color: #2a8a2a;".
QLabel* status(const QString& symbol, const std::string& english, const QColor& colour) {
    auto* label = new QLabel(symbol + QLatin1Char(' ') + text(L10n::tr(english)));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    label->setWordWrap(true);
    return label;
}

const QColor green{0x2a, 0x8a, 0x2a};
// U+FE0E asks for the text form of the lock instead of the emoji, so that it can take the colour
// of the label around it.
const QString lock = QStringLiteral("\U0001F512\uFE0E");
const QString check = QStringLiteral("\u2714");
}  // namespace

// model_ works on the same host as the bound switches, so both see one set of settings. The host
// is held by reference and must outlive the tab.
SignalsTab::SignalsTab(ModelSettingsHost& host, QWidget* parent) : QWidget(parent), host_(host), model_(host) {
    QVBoxLayout* form = FormLayout::scrollingColumn(this);
    auto* intro = new QLabel(text(L10n::tr(
        "When you click a link, QuillGate asks these sources in order. The first one that is sure opens the link; "
        "otherwise their hints order the picker. Everything stays on this computer, browser files are only read, and "
        "cookie values are never read.")));
    intro->setWordWrap(true);
    SettingsStyle::useSecondaryText(intro);  // not disabled: read as plain text
    form->addWidget(intro);
    form->addWidget(accessSection());

    // Each section() call points this variable at the new section's own layout, so the widgets of
    // a section must be added before the next call.
    QVBoxLayout* layout = nullptr;
    form->addWidget(section("1. Rules", layout));
    layout->addWidget(new QLabel(text(
        L10n::tr("Always on. Your explicit rules win over every signal (Rules tab, or Alt + pick in the picker)."))));

    form->addWidget(section("2. Logged-in sessions", layout));
    // The switch is tied to its setting by member pointer and needs no handler here, unlike the
    // one in windowSection().
    layout->addWidget(
        BoundControls::toggle(host_, text(L10n::tr("Open sites where you are logged in")), &AppSettings::useSessions));
    layout->addWidget(
        note("Looks at cookie names and expiry dates in Chrome-family browsers and Firefox to find the "
             "profile where you are signed in to the site. If exactly one profile has a login, the link "
             "opens there."));

    form->addWidget(section("3. Browsing history", layout));
    layout->addWidget(BoundControls::toggle(host_, text(L10n::tr("Prefer browsers that visited the site recently")),
                                            &AppSettings::useHistory));
    layout->addWidget(
        note("Chrome-family browsers and Firefox: if only one profile visited the site in the last 7 "
             "days, the link opens there; otherwise recent and frequent visits move a profile up in the "
             "picker."));

    form->addWidget(section("4. Context", layout));
    layout->addWidget(BoundControls::toggle(host_, text(L10n::tr("Prefer the browser in front and the one used last")),
                                            &AppSettings::useContext));
    layout->addWidget(note("A small bonus in the picker order; never decides alone."));
    // Sections 4 and 5 read the window in front, which some Wayland compositors do not tell.
    if (!DesktopPlatform::current().knowsWindows())
        layout->addWidget(caption(text(IntegrationTabModel::waylandWindowsNote()), false, SettingsStyle::orange));

    // This section brings its own layout, so `layout` still points at section 4 until the next
    // section() call.
    form->addWidget(windowSection());

    form->addWidget(section("Coming next", layout));
    auto* next = new QLabel(
        text(L10n::tr("Already-open tabs: switch to the tab instead of opening a new one (companion extension).")));
    // Disabled to look inactive: the line announces something and offers nothing to operate.
    next->setEnabled(false);
    layout->addWidget(next);

    form->addWidget(indexSection());
    // Takes up the spare height, so the sections stay together at the top of a tall window.
    form->addStretch();

    // Three kinds of change share one refresh(), which rereads everything, so it does not matter
    // which signal comes first or how often. With `this` as receiver, the connections end with the
    // tab.
    connect(&host_, &ModelSettingsHost::catalogChanged, this, &SignalsTab::refresh);
    connect(&host_, &ModelSettingsHost::settingsChanged, this, &SignalsTab::refresh);
    connect(&host_, &ModelSettingsHost::indexChanged, this, &SignalsTab::refresh);
    // The user may have changed access in another program and come back. Only the change to active
    // counts, and the model is told first so that refresh() shows what it found.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) return;
        model_.applicationActivated();
        refresh();
    });
    // Gives the state-dependent widgets their first content; until here they are empty or all
    // visible.
    refresh();
}

// Runs whenever the tab becomes visible, so coming back from another tab also updates it. appear()
// precedes refresh(), which reads the model.
void SignalsTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.appear();
    refresh();
}

// Builds the box about withheld browser data. It is kept in access_ so that refresh() can hide
// heading, text and guide in one step; the text itself is set there too.
QWidget* SignalsTab::accessSection() {
    QVBoxLayout* layout = nullptr;
    auto* box = section("Access needed", layout);
    access_ = box;
    access_->setObjectName(QStringLiteral("accessNeeded"));
    withheld_ = new QLabel;
    withheld_->setWordWrap(true);
    withheld_->setStyleSheet(QStringLiteral("color: %1;").arg(SettingsStyle::orange.name()));
    layout->addWidget(withheld_);
    // The guide gets its button as a title with a callback, and a separate callback for checking
    // again. Both capture `this`, which holds because the guide is a child of this tab.
    layout->addWidget(new PermissionGuideView(PermissionGuide::browserData(),
                                              {{text(L10n::tr("Open Folder")), [this] { model_.openGuideFolder(); }}},
                                              [this] { model_.checkAgain(); }));
    return box;
}

// Builds the window title section. Its switch is wired by hand because a change has to go through
// the model and then update the status lines below it.
QWidget* SignalsTab::windowSection() {
    QVBoxLayout* layout = nullptr;
    auto* box = section("5. Window you clicked in", layout);
    auto* toggle = new QCheckBox(text(L10n::tr("Use the title of the window a link was clicked in")));
    toggle->setObjectName(QStringLiteral("useSourceWindow"));
    BoundControls::follow(host_, toggle, [this, toggle] {
        // Without the blocker, copying the setting into the box would emit toggled and write the
        // same value back through the model as if the user had clicked.
        const QSignalBlocker block(toggle);
        toggle->setChecked(host_.settings().useSourceWindow);
    });
    connect(toggle, &QCheckBox::toggled, this, [this](bool on) {
        model_.setUseSourceWindow(on);
        refresh();
    });
    layout->addWidget(toggle);
    layout->addWidget(note(
        "Tells a work Slack workspace, Discord server, Teams account, mail account or terminal host from a personal "
        "one: rules can match the window title, and the picker can remember \u201CThis app window\u201D. Only the "
        "title of the window you clicked in is read, when you click a link; it is kept in QuillGate's local log and "
        "never sent anywhere. Window contents and the screen are never read."));
    // This label and titlesBlocked_ are alternatives: both are built here, and refresh() shows one
    // of them or neither.
    titlesReadable_ = status(check, "Window titles can be read in this session.", green);
    titlesReadable_->setObjectName(QStringLiteral("titlesReadable"));
    layout->addWidget(titlesReadable_);
    // A plain container around the warning and its guide, so that one setVisible() covers both.
    // Its margins are zero to line up with the label it replaces.
    titlesBlocked_ = new QWidget;
    titlesBlocked_->setObjectName(QStringLiteral("titlesBlocked"));
    auto* blocked = new QVBoxLayout(titlesBlocked_);
    blocked->setContentsMargins(0, 0, 0, 0);
    blocked->addWidget(status(lock,
                              "This session does not tell QuillGate the titles of windows (no X server): no "
                              "window title is read.",
                              SettingsStyle::orange));
    // No buttons are passed, only the check-again callback. It refreshes at once, so a new answer
    // swaps the two status widgets straight away.
    blocked->addWidget(new PermissionGuideView(PermissionGuide::windowTitles(), {}, [this] {
        model_.recheckWindowTitles();
        refresh();
    }));
    layout->addWidget(titlesBlocked_);
    return box;
}

// Builds the index status, the list of issues and a second browser data guide. This guide follows
// dataGuideShown(), while the one in accessSection() follows withheldText(), so they can appear
// independently.
QWidget* SignalsTab::indexSection() {
    QVBoxLayout* layout = nullptr;
    auto* box = section("Index", layout);
    QPushButton* rebuild = nullptr;
    // indexRow() returns the status label and hands the button back through `rebuild`, which must
    // be set before the connect below.
    indexStatus_ = FormLayout::indexRow(layout, rebuild);
    // The issue lines get a layout of their own, so refresh() can update them without touching the
    // rest of the section.
    auto* issues = new QWidget;
    issues_ = new QVBoxLayout(issues);
    issues_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(issues);
    dataGuide_ = new PermissionGuideView(PermissionGuide::browserData(),
                                         {{text(L10n::tr("Open Folder")), [this] { model_.openGuideFolder(); }}},
                                         [this] { model_.checkAgain(); });
    layout->addWidget(dataGuide_);
    // There is no refresh() after the click; the display follows when the host emits indexChanged.
    connect(rebuild, &QPushButton::clicked, this, [this] { model_.rebuildIndex(); });
    return box;
}

// Brings every state-dependent widget in line with the model. It can run at any time after
// construction and any number of times.
void SignalsTab::refresh() {
    const auto withheld = model_.withheldText();
    access_->setVisible(withheld.has_value());
    // With nothing withheld, only the lock and a space are set, which is not seen because the
    // whole box was hidden just above.
    withheld_->setText(lock + QLatin1Char(' ') + text(withheld.value_or("")));

    // If the status is not to be shown, both widgets are hidden. If it is, readability picks one:
    // shown and not readable gives the warning with its guide, and never both.
    const bool shown = model_.windowStatusShown();
    titlesReadable_->setVisible(shown && model_.windowTitlesReadable());
    titlesBlocked_->setVisible(shown && !model_.windowTitlesReadable());

    indexStatus_->setText(text(model_.indexStatus()));
    showCaptionLines(issues_, model_.issueLines(), SettingsStyle::orange, QStringLiteral("issue"));
    dataGuide_->setVisible(model_.dataGuideShown());
}

}  // namespace qg
