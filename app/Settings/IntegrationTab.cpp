/*
 * Builds the tab for the alternative browser, email links, open options, copied links and the tray
 * icon, and keeps it current. Plain settings are bound by BoundControls; state that needs more
 * work is handled by closures that the sections add to syncs_, which sync() runs. Signals from the
 * host lead straight to sync(), while a change in the data folder, showing the tab and activating
 * its window call the model first. The sections have to be built before the first sync(), as the
 * closures use the widgets made there.
 */
#include "app/Settings/IntegrationTab.hpp"

#include "Support/L10n.hpp"
#include "app/Brand/BrandMark.hpp"
#include "app/Settings/BoundControls.hpp"
#include "app/Settings/CaptionLines.hpp"
#include "app/Settings/FormLayout.hpp"
#include "app/Settings/SettingsStyle.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace qg {

using SettingsStyle::caption;
using SettingsStyle::localized;
using SettingsStyle::text;

namespace {

// The stretch of 1 lets the control fill the width its label leaves. Adding the row to the column
// hands both widgets to the column's widget, so a control without a parent may be passed in.
QHBoxLayout* labelled(QVBoxLayout* rows, const QString& label, QWidget* control) {
    auto* row = new QHBoxLayout;
    auto* name = new QLabel(label);
    name->setBuddy(control);
    row->addWidget(name);
    row->addWidget(control, 1);
    rows->addLayout(row);
    return row;
}
}  // namespace

// model_ is given desktop_, so the class has to declare desktop_ before it: members are
// initialised in the order of declaration, not in the order of this list.
IntegrationTab::IntegrationTab(ModelSettingsHost& host, QWidget* parent)
    : QWidget(parent), host_(host), desktop_(host.desktop()), model_(host, desktop_) {
    QVBoxLayout* column = FormLayout::scrollingColumn(this);
    column->addWidget(alternativeSection());
    column->addWidget(mailSection());
    column->addWidget(openSection());
    column->addWidget(copiedSection());
    column->addWidget(traySection());
    column->addWidget(othersSection());
    column->addStretch();

    // Any of these signals reruns all the closures, so a closure has to give the same result when
    // it runs twice in a row.
    connect(&host_, &ModelSettingsHost::settingsChanged, this, &IntegrationTab::sync);
    connect(&host_, &ModelSettingsHost::catalogChanged, this, &IntegrationTab::sync);
    connect(&host_, &ModelSettingsHost::isDefaultMailAppChanged, this, &IntegrationTab::sync);
    connect(&host_, &ModelSettingsHost::makeDefaultFinished, this, &IntegrationTab::sync);
    watchRememberedMail();
    // The first run fills the combo box and sets what is visible; until then the widgets of all
    // three mail states would show.
    sync();
}

QWidget* IntegrationTab::alternativeSection() {
    QVBoxLayout* alternative = nullptr;
    auto* box = FormLayout::section("Alternative browser", alternative);
    std::vector<std::pair<AlternativeModifier, std::string>> modifiers;
    // choice() takes each value together with its text; the order of AlternativeModifiers::all
    // becomes the order of the entries.
    for (auto choice : AlternativeModifiers::all)
        modifiers.emplace_back(choice, IntegrationTabModel::modifierTitle(choice));
    auto* modifier = BoundControls::choice(host_, &AppSettings::alternativeModifier, modifiers);
    modifier->setObjectName(QStringLiteral("alternativeModifier"));
    labelled(alternative, localized("Keys to hold while clicking a link"), modifier);
    auto* action =
        BoundControls::choice(host_, &AppSettings::alternativeAction,
                              std::vector<std::pair<AlternativeAction, std::string>>{
                                  {AlternativeAction::openAlternative, L10n::tr("Open in the alternative browser")},
                                  {AlternativeAction::showPicker, L10n::tr("Always show the picker")}});
    action->setObjectName(QStringLiteral("alternativeAction"));
    labelled(alternative, localized("When they are held"), action);
    // Filled by fillBrowsers() and not made with choice(), because its entries come from the model
    // and are rebuilt on each sync, for example after catalogChanged.
    browser_ = new QComboBox;
    browser_->setObjectName(QStringLiteral("alternativeBrowser"));
    labelled(alternative, localized("Alternative browser"), browser_);
    // activated is emitted for the user's own pick and not for changes made by code, so refilling
    // the list stores nothing.
    connect(browser_, &QComboBox::activated, this, [this](int index) {
        auto options = model_.browserOptions();
        // The options are fetched anew, so the index is checked against the present list: with 3
        // options, index 3 is ignored. The index stands for the entry the user saw only as long as
        // browserOptions() keeps the order fillBrowsers() used.
        if (index >= 0 && static_cast<size_t>(index) < options.size())
            SettingBinding<std::optional<BrowserTarget>>(host_, &AppSettings::alternativeBrowser)
                .set(options[static_cast<size_t>(index)].target);
    });
    alternative->addWidget(caption(localized(
        "Hold these keys while you click a link in any program: QuillGate skips your rules and signals for that link. "
        "Super alone is left to the desktop, and some desktops move a window when Alt is held and it is clicked.")));
    // Asked once, while the section is built; without a note no label is added.
    if (auto note = model_.keysNote()) alternative->addWidget(caption(text(*note), false, SettingsStyle::orange));
    // action has no member, so the closure keeps the pointer; the widget tree of the tab owns it.
    syncs_.add([this, action] {
        action->setEnabled(model_.actionEnabled());
        fillBrowsers();
    });
    return box;
}

QWidget* IntegrationTab::mailSection() {
    QVBoxLayout* mail = nullptr;
    auto* box = FormLayout::section("Email links", mail);
    mailDefault_ = FormControls::statusLabel(
        {L10n::tr("QuillGate receives your email links"), "checkmark.circle.fill", StatusLine::Tone::good});
    mail->addWidget(mailDefault_);
    mailChecking_ = caption(localized("Checking the default email app\u2026"));
    mailChecking_->setObjectName(QStringLiteral("checkingMail"));
    mail->addWidget(mailChecking_);
    // Groups the text and the button so that the closure below can hide both at once.
    mailNotDefault_ = new QWidget;
    auto* notDefault = new QHBoxLayout(mailNotDefault_);
    notDefault->setContentsMargins(0, 0, 0, 0);
    notDefault->addWidget(new QLabel(localized("QuillGate is not the default email app")), 1);
    auto* makeDefault = new QPushButton(localized("Make Default\u2026"));
    makeDefault->setObjectName(QStringLiteral("makeDefaultMail"));
    notDefault->addWidget(makeDefault);
    connect(makeDefault, &QPushButton::clicked, this, [this] { model_.makeDefaultMailApp(); });
    mail->addWidget(mailNotDefault_);
    mail->addWidget(caption(localized(
        "An email address you click (mailto:) opens Gmail's compose window as the Google account you choose, in the "
        "Chromium profile where that account is signed in, or in an email app. Hold Ctrl while choosing to always use "
        "that choice for the recipient's domain; hold Alt while clicking to choose again.")));
    // This call creates remembered_ and forget_, which the closure below uses without checking.
    mail->addLayout(rememberedMailRow());
    syncs_.add([this] {
        // Shows exactly one of three states. While the status is unknown only mailChecking_ is
        // visible; after that isDefaultMailApp() picks between the other two, so the offer to make
        // QuillGate the default does not appear too early.
        const bool known = host_.defaultStatusKnown();
        mailChecking_->setVisible(!known);
        mailDefault_->setVisible(known && model_.isDefaultMailApp());
        mailNotDefault_->setVisible(known && !model_.isDefaultMailApp());
        remembered_->setText(text(model_.rememberedText()));
        forget_->setEnabled(model_.canForgetMail());
    });
    return box;
}

QHBoxLayout* IntegrationTab::rememberedMailRow() {
    auto* rememberedRow = new QHBoxLayout;
    remembered_ = new QLabel;
    remembered_->setObjectName(QStringLiteral("rememberedMail"));
    rememberedRow->addWidget(remembered_, 1);
    forget_ = new QPushButton(localized("Forget All"));
    forget_->setObjectName(QStringLiteral("forgetMail"));
    rememberedRow->addWidget(forget_);
    // sync() follows at once, so the text and the button reflect the emptied list without waiting
    // for a signal.
    connect(forget_, &QPushButton::clicked, this, [this] {
        model_.forgetAllMail();
        sync();
    });
    return rememberedRow;
}

QWidget* IntegrationTab::openSection() {
    QVBoxLayout* open = nullptr;
    auto* box = FormLayout::section("Open options", open);
    auto* openIn = BoundControls::choice(host_, &AppSettings::openIn, IntegrationTabModel::openInOptions());
    openIn->setObjectName(QStringLiteral("openIn"));
    labelled(open, localized("Open links in"), openIn);
    // Where the model does not offer this, the box is not created, and the stored setting has no
    // control in this tab.
    if (IntegrationTabModel::offersBackground())
        open->addWidget(BoundControls::toggle(host_,
                                              localized("Open links in the background (the browser stays behind)"),
                                              &AppSettings::openInBackground));
    open->addWidget(caption(text(IntegrationTabModel::openOptionsCaption())));
    return box;
}

QWidget* IntegrationTab::copiedSection() {
    QVBoxLayout* copied = nullptr;
    auto* box = FormLayout::section("Copied links", copied);
    copied->addWidget(
        BoundControls::toggle(host_, localized("Remove tracking from links you copy"), &AppSettings::cleanCopiedLinks));
    copied->addWidget(caption(localized(
        "When you copy a single link with tracking parameters (utm_source, fbclid\u2026), QuillGate replaces it "
        "with the "
        "clean link. Rich text, files, passwords and anything that is not a link are never read or changed, and "
        "nothing you copy is logged.")));
    // Starts as an empty status line; the closure below fills it before it matters.
    clipboardRow_ = FormControls::statusLabel({});
    clipboardRow_->setObjectName(QStringLiteral("clipboardStatus"));
    copied->addWidget(clipboardRow_);
    syncs_.add([this] {
        // The row is fetched once and used for both the visibility and the content. Without a row
        // the label is hidden and keeps its old content, which is replaced before it is seen
        // again.
        auto row = model_.clipboardRow();
        clipboardRow_->setVisible(row.has_value());
        if (row) FormControls::setStatus(clipboardRow_, *row);
    });
    return box;
}

QWidget* IntegrationTab::traySection() {
    QVBoxLayout* tray = nullptr;
    auto* box = FormLayout::section("Tray icon", tray);
    tray->addWidget(BoundControls::toggle(host_, localized("Show the icon in the tray"), &AppSettings::showTrayIcon));
    auto* warning = caption({}, false, SettingsStyle::orange);
    tray->addWidget(warning);
    syncs_.add([this, warning] {
        // This local variable hides the imported text() function, which is why the call below is
        // written with its namespace.
        auto text = model_.trayIconWarning();
        warning->setVisible(text.has_value());
        if (text) warning->setText(SettingsStyle::text(*text));
    });
    tray->addLayout(trayIconStyles());
    return box;
}

QHBoxLayout* IntegrationTab::trayIconStyles() {
    auto* styles = new QHBoxLayout;
    styles->addWidget(new QLabel(localized("Icon")));
    // A button group is exclusive by default, so picking one style clears the one before.
    auto* group = new QButtonGroup(this);
    for (auto style : TrayIconStyles::all) {
        auto* choice = new QRadioButton(text(IntegrationTabModel::styleTitle(style)));
        // The preview is asked for at 36 and shown at 18, half of that, which leaves spare pixels
        // for dense screens.
        choice->setIcon(
            QIcon(QPixmap::fromImage(BrandMark::preview(style, 36, palette().color(QPalette::WindowText)))));
        choice->setIconSize(QSize(18, 18));
        // The number of the enum value is the button's id, so a click and the stored setting find
        // their button without a table. It must not be -1, for which Qt assigns an id of its own.
        group->addButton(choice, static_cast<int>(style));
        styles->addWidget(choice);
    }
    styles->addStretch();
    // idClicked comes from clicks only; setChecked() in the closure below does not trigger it.
    connect(group, &QButtonGroup::idClicked, this, [this](int id) {
        SettingBinding<TrayIconStyle>(host_, &AppSettings::trayIconStyle).set(static_cast<TrayIconStyle>(id));
    });
    syncs_.add([this, group] {
        QSignalBlocker block(group);
        // button() returns null for an id without a button; the selection then stays as it was.
        if (auto* button = group->button(static_cast<int>(host_.settings().trayIconStyle))) button->setChecked(true);
    });
    return styles;
}

QWidget* IntegrationTab::othersSection() {
    QVBoxLayout* others = nullptr;
    auto* box = FormLayout::section("From other programs", others);
    for (const auto& help : IntegrationTabModel::otherApps()) {
        // The lines are fixed help texts, so this section adds nothing to syncs_.
        auto* line = FormControls::statusLabel({help.text, help.symbol, StatusLine::Tone::plain});
        // The status line is made of several widgets, so the text is found by its object name.
        // statusLabel() has to give that name to a QLabel, as the result is used directly.
        if (help.selectable)
            line->findChild<QLabel*>(QStringLiteral("statusText"))->setTextInteractionFlags(Qt::TextSelectableByMouse);
        others->addWidget(line);
    }
    return box;
}

// The count follows the file: the mail menu remembers domains while this tab is open.
void IntegrationTab::watchRememberedMail() {
    auto* routes = new QFileSystemWatcher(this);
    // Watches the folder and not a single file: directoryChanged reports entries that are added,
    // renamed or removed, so it also notices a file saved by replacing the old one. The folder has
    // to exist by now, since addPath() does not add a missing path.
    routes->addPath(QString::fromStdString(desktop_.dataFolder().string()));
    connect(routes, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (!isVisible()) return;  // read when shown
        // The signal does not say which entry changed, so any change in the folder leads to a new
        // read. It has to come before sync(), which shows only what the model holds.
        model_.readRememberedMail();
        sync();
    });
}

// Rebuilds the list from scratch and selects the stored browser again, so the selection survives
// entries that were added, removed or moved.
void IntegrationTab::fillBrowsers() {
    QSignalBlocker block(browser_);
    browser_->clear();
    // Stays -1 if no option matches the stored target, which leaves the combo box with no entry
    // selected.
    int current = -1;
    const auto& stored = host_.settings().alternativeBrowser;
    for (const auto& option : model_.browserOptions()) {
        // count() before addItem() is the index the new entry will get: for the third option it is
        // 2. An unset setting can match only an option whose target is unset too.
        if (option.target == stored) current = browser_->count();
        browser_->addItem(text(option.title));
    }
    // Has to follow the loop, because a combo box selects its first entry by itself when it is
    // added to an empty list.
    browser_->setCurrentIndex(current);
    browser_->setEnabled(model_.browserEnabled());
}

void IntegrationTab::sync() { syncs_.sync(); }

// Catches up on what was skipped while the tab was hidden; shown() goes first so that sync()
// displays its result.
void IntegrationTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.shown();
    sync();
}

// Qt passes a window's activation on to its visible child widgets, which is how a tab inside the
// settings window receives it.
bool IntegrationTab::event(QEvent* event) {
    // Coming back to the application reads the clipboard policy again.
    if (event->type() == QEvent::WindowActivate) {
        // Another program may have changed the policy while the user was away, and the clipboard
        // status line depends on it.
        model_.readClipboardReach();
        sync();
    }
    // The event still goes to the base class, which among other things passes the activation on to
    // the tab's own children.
    return QWidget::event(event);
}

}  // namespace qg
