/*
 * Builds the first-run window and keeps a single instance of it. One function lays out the whole
 * content for one of two states, chosen by the default-browser status, and puts it in place of the
 * content before; it runs at construction and again when that status or the browser catalog
 * changes. While the window is visible, a single-shot timer asks for the status in the background
 * and the end of that read starts it again, so a change arrives through the model's signal and not
 * through the timer. The start and end of an attempt to become the default browser touch just the
 * button of the set-up state. A controller makes the window on the first request and owns it from
 * then on.
 */
#include "app/Shell/WelcomeWindow.hpp"

#include "Import/VeljaPreferences.hpp"
#include "Support/L10n.hpp"
#include "app/Brand/BrandMark.hpp"
#include "app/Model/AppModel.hpp"
#include "app/Model/VeljaImportFlow.hpp"
#include "app/Platform/InterfaceFlags.hpp"
#include "app/Settings/SettingsStyle.hpp"
#include "app/Shell/FloatingWindow.hpp"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace qg {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Plain text is set explicitly because a label otherwise guesses the format: a browser name that
// looks like markup is shown as it is written.
QLabel* wrapped(const std::string& text) {
    auto* label = new QLabel(q(text));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Scales the size in points, so 10 points with a factor of 1.25 become 12.5. A font whose size was
// set in pixels reports -1 point and must not be passed in.
QFont scaled(QFont font, qreal factor, bool bold = false) {
    font.setPointSizeF(font.pointSizeF() * factor);
    if (bold) font.setWeight(QFont::DemiBold);
    return font;
}

// A button that Return presses while it has the focus; the window's default button
// takes Return only while no other button has it.
QPushButton* focusButton(const std::string& title) {
    auto* button = new QPushButton(q(title));
    button->setAutoDefault(true);
    return button;
}

// An icon and a wrapping text, the icon in a column 22 points wide.
QWidget* tip(QStyle::StandardPixmap symbol, const std::string& text) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel;
    icon->setPixmap(row->style()->standardIcon(symbol).pixmap(16, 16));
    // The fixed column makes the texts of successive tips line up: a 16-point symbol centred in 22
    // leaves 3 on either side.
    icon->setFixedWidth(22);
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    layout->addWidget(icon);
    layout->addWidget(wrapped(text), 1);
    return row;
}

// The application's icon, 72 points square, beside the title and the subtitle.
QWidget* header() {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("header"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("appIcon"));
    icon->setPixmap(BrandMark::applicationIcon(72, row->devicePixelRatioF(), row->palette().text().color()));
    icon->setFixedSize(72, 72);
    // The label holds a picture and no text, so a screen reader needs this name.
    icon->setAccessibleName(q(L10n::tr("QuillGate")));
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    auto* words = new QVBoxLayout;
    words->setSpacing(4);
    auto* title = new QLabel(q(L10n::tr("Welcome to QuillGate")));
    title->setObjectName(QStringLiteral("title"));
    QFont big = title->font();
    big.setPixelSize(26);  // 26 logical pixels: the width the window was laid out for
    big.setBold(true);
    title->setFont(big);
    words->addWidget(title);
    auto* subtitle = wrapped(L10n::tr("Every link you click, in the right browser and profile."));
    subtitle->setObjectName(QStringLiteral("subtitle"));
    subtitle->setFont(scaled(subtitle->font(), 1.25));
    SettingsStyle::useSecondaryText(subtitle);
    words->addWidget(subtitle);
    layout->addLayout(words, 1);
    return row;
}

}  // namespace

// CustomizeWindowHint limits the title bar to what is named here, a title and a close button, and
// the window stays above others. No content depends on the window being shown: the first one is
// built before the constructor returns.
WelcomeView::WelcomeView(AppModel& model, InterfaceFlags& defaults, FolderOpener openFolder, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint),
      model_(model), defaults_(defaults), openFolder_(std::move(openFolder)), poll_(new QTimer(this)) {
    setObjectName(QStringLiteral("welcome"));
    setWindowTitle(q(L10n::tr("Welcome to QuillGate")));
    // Other windows stay usable while the guide is open, the settings among them.
    setModal(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The window always takes the size its content asks for and cannot be resized by hand; a
    // change of state changes its height.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    // The next read is asked for a second after the last one has ended: a desktop helper
    // that takes longer than that is never kept busy by this window alone.
    poll_->setInterval(1000);
    // Single shot, so that the timer cannot fire while a read is still running. The callback of
    // the read starts it again.
    poll_->setSingleShot(true);
    connect(poll_, &QTimer::timeout, this, [this] {
        // The read may end after the window has been destroyed, so the callback holds a guarded
        // pointer. It also checks the visibility: hideEvent can stop the timer but not a read
        // already under way, whose end would otherwise start the polling again behind a hidden
        // window.
        QPointer<WelcomeView> self(this);
        model_.services().refreshDefaultBrowserStatusInBackground([self] {
            if (self && self->isVisible()) self->poll_->start();
        });
    });
    // Both signals replace the whole content, so pointers to its widgets do not stay good across
    // them; makeDefault_ is set anew each time.
    connect(&model_.services(), &ServiceSchedule::isDefaultBrowserChanged, this, &WelcomeView::rebuild);
    connect(&model_.config(), &ModelConfig::catalogChanged, this, &WelcomeView::rebuild);
    connect(&model_, &AppModel::makeDefaultStarted, this, &WelcomeView::showMaking);
    connect(&model_, &AppModel::makeDefaultFinished, this, &WelcomeView::showMaking);
    rebuild();
}

// Applies to a wait already running as well, which then starts over with the new interval.
void WelcomeView::setPollInterval(int milliseconds) { poll_->setInterval(milliseconds); }

// The first read comes one interval after the window appears; until then it shows the status the
// model already knew.
void WelcomeView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    poll_->start();
}

void WelcomeView::hideEvent(QHideEvent* event) {
    poll_->stop();
    QDialog::hideEvent(event);
}

// Makes the content for the present state from scratch and swaps it in. What must survive the
// swap, such as the tick of the check box, is therefore kept in members and not in widgets.
void WelcomeView::rebuild() {
    ready_ = model_.services().isDefaultBrowser();
    // Null on the first run, from the constructor, when there is nothing to replace and no focus
    // to move.
    QWidget* replaced = content_;
    content_ = new QWidget(this);
    content_->setObjectName(ready_ ? QStringLiteral("ready") : QStringLiteral("setup"));
    // The wrapping texts need a known width to work out their height. With margins of 28 on both
    // sides, 560 leaves 504 for them.
    content_->setFixedWidth(560);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(18);
    column->setAlignment(Qt::AlignTop);
    column->addWidget(header());
    auto* state = new QVBoxLayout;
    state->setSpacing(ready_ ? 14 : 16);
    column->addLayout(state);

    QPushButton* primary = nullptr;
    // The old button goes with the old content. In the ready state the pointer stays null, which
    // tells showMaking that there is nothing to change.
    makeDefault_ = nullptr;
    if (!ready_) {
        state->addWidget(wrapped(
            L10n::tr("To do its job, QuillGate has to be your default browser. Your desktop then hands it every link "
                     "you click, in your mail, chat or a terminal, and QuillGate opens it in Firefox, Chromium or "
                     "whichever browser and profile you choose. Your browsers stay exactly as they are.")));
        auto* makeDefault = focusButton(L10n::tr("Make QuillGate the Default Browser"));
        makeDefault->setObjectName(QStringLiteral("makeDefault"));
        makeDefault->setFont(scaled(makeDefault->font(), 1.25, true));
        // Measured after the larger font is set, as the size hint depends on it; the 12 extra make
        // the button taller than its text needs.
        makeDefault->setMinimumHeight(makeDefault->sizeHint().height() + 12);
        makeDefault->setDefault(true);
        primary = makeDefault;
        // The button is not disabled here: the model's makeDefaultStarted signal does that through
        // showMaking, also when the attempt was begun from the tray menu.
        connect(makeDefault, &QPushButton::clicked, this, [this] { model_.makeDefaultBrowser(); });
        state->addWidget(makeDefault);
        makeDefault_ = makeDefault;
        auto* hint =
            wrapped(L10n::tr("You can switch back any time in your desktop's settings for default "
                             "applications, or with xdg-settings."));
        SettingsStyle::useSecondaryText(hint);
        state->addWidget(hint);
        addBlockedBrowsers(state);
        addVeljaRow(state);
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        state->addWidget(line);
        auto* bottom = new QHBoxLayout;
        auto* check = new QCheckBox(q(L10n::tr("Don\u2019t show this again")));
        check->setObjectName(QStringLiteral("dontShowAgain"));
        // Taken from the member, so a tick made before a rebuild is still there after it.
        check->setChecked(dontShowAgain_);
        connect(check, &QCheckBox::toggled, this, [this](bool on) { dontShowAgain_ = on; });
        bottom->addWidget(check);
        bottom->addStretch(1);
        auto* later = focusButton(L10n::tr("Later"));
        later->setObjectName(QStringLiteral("later"));
        connect(later, &QPushButton::clicked, this, [this] {
            // The tick is written to the flags here; until Later is pressed it lives in
            // dontShowAgain_ alone. An empty box writes nothing and so does not clear a flag set
            // before.
            if (dontShowAgain_) defaults_.setBool(InterfaceFlags::welcomeDismissed, true);
            close();
        });
        bottom->addWidget(later);
        state->addLayout(bottom);
    } else {
        auto* confirmation = new QLabel(q("\u2714 " + L10n::tr("QuillGate is your default browser.")));
        confirmation->setObjectName(QStringLiteral("confirmation"));
        confirmation->setFont(scaled(confirmation->font(), 1.25, true));
        // A label draws its text in the WindowText role; the change is made on a copy of the
        // palette, so the other roles keep the desktop's colours.
        QPalette green = confirmation->palette();
        green.setColor(QPalette::WindowText, QColor(0x1e, 0x8e, 0x3e));
        confirmation->setPalette(green);
        state->addWidget(confirmation);
        auto* tips = new QVBoxLayout;
        tips->setSpacing(8);
        tips->addWidget(tip(QStyle::SP_ArrowRight, L10n::tr("Click a link anywhere: when QuillGate can\u2019t tell "
                                                            "where it belongs, it asks.")));
        tips->addWidget(tip(QStyle::SP_FileDialogListView,
                            L10n::tr("Press a number to open it in that browser, \u2190 \u2192 to remember the "
                                     "choice, Shift for a private window.")));
        tips->addWidget(tip(QStyle::SP_ComputerIcon, L10n::tr("QuillGate lives in the tray: recent links, rules and "
                                                              "settings are there.")));
        state->addLayout(tips);
        addBlockedBrowsers(state);
        addVeljaRow(state);
        auto* bottom = new QHBoxLayout;
        auto* settings = focusButton(L10n::tr("Open Settings"));
        connect(settings, &QPushButton::clicked, this, [this] {
            model_.start();
            model_.settingsWindow().show();
            close();
        });
        bottom->addWidget(settings);
        bottom->addStretch(1);
        auto* done = focusButton(L10n::tr("Done"));
        done->setObjectName(QStringLiteral("done"));
        done->setDefault(true);
        primary = done;
        connect(done, &QPushButton::clicked, this, &QWidget::close);
        bottom->addWidget(done);
        state->addLayout(bottom);
    }
    layout()->addWidget(content_);
    if (replaced) {
        // The new content is shown before the old one goes (hidden now, deleted later: a
        // button of it may be what asked for the change), and the focus, which was on a
        // control of the old one, goes to the default button: the keyboard goes on from there.
        content_->show();
        // Out of the layout at once, although it is deleted later: adjustSize below then measures
        // the new content alone.
        layout()->removeWidget(replaced);
        replaced->hide();
        replaced->deleteLater();
        // Both branches above set `primary`, so it is not null here.
        primary->setFocus(Qt::OtherFocusReason);
    }
    // A rebuild during an attempt, as when the catalog changes, makes a fresh button that is
    // enabled; this brings it back to the disabled state.
    if (model_.isMakingDefault()) showMaking();
    adjustSize();
}

// Sets the button from the model's present state instead of from the signal that called it, so the
// start, the end and a rebuild in between can share it.
void WelcomeView::showMaking() {
    if (!makeDefault_) return;
    const bool making = model_.isMakingDefault();
    const bool hadFocus = makeDefault_->hasFocus();
    // Disabled while the attempt runs, so a second click cannot start another.
    makeDefault_->setEnabled(!making);
    makeDefault_->setText(making ? q(L10n::tr("Making QuillGate the Default Browser\u2026"))
                                 : q(L10n::tr("Make QuillGate the Default Browser")));
    // A failed attempt gives the keyboard back to the button for another try.
    if (!making && !hadFocus && isActiveWindow() && !focusWidget()) makeDefault_->setFocus();
}

// Adds the warning about browsers whose profiles could not be read, or nothing at all when there
// are none, so no gap is left in the column.
void WelcomeView::addBlockedBrowsers(QVBoxLayout* column) {
    const auto blocked = model_.config().catalog().blockedBrowsers();
    if (blocked.empty()) return;
    std::string names;
    // The separator goes in front of each name but the first: an empty string becomes "A", then
    // "A, B".
    for (const auto& browser : blocked) names += (names.empty() ? "" : ", ") + browser.definition.name;
    auto* block = new QVBoxLayout;
    block->setSpacing(6);
    auto* warning = wrapped("\U0001F512 " + L10n::tr("QuillGate cannot read %@\u2019s profiles for now.", {names}));
    warning->setObjectName(QStringLiteral("blocked"));
    QPalette orange = warning->palette();
    orange.setColor(QPalette::WindowText, QColor(0xd9, 0x6c, 0x00));
    warning->setPalette(orange);
    block->addWidget(warning);
    block->addWidget(
        wrapped(L10n::tr("Give your account read access to %@\u2019s profile folder (or, for a Snap or "
                         "Flatpak, start QuillGate where it can see that data). Then QuillGate can see "
                         "where you are signed in.",
                         {names})));
    auto* buttons = new QHBoxLayout;
    auto* show = focusButton(L10n::tr("Show Folder"));
    // Reads the catalog again at the click instead of keeping the list from the build. The first
    // blocked browser with a data folder decides what is opened; with none, or without an opener,
    // the click does nothing.
    connect(show, &QPushButton::clicked, this, [this] {
        for (const auto& browser : model_.config().catalog().blockedBrowsers())
            if (browser.definition.dataDir && openFolder_) {
                // The parent is opened because the folder itself may be unreadable: for /a/b/c
                // that is /a/b, where c can be seen and its permissions changed.
                openFolder_(std::filesystem::path(*browser.definition.dataDir).parent_path());
                return;
            }
    });
    auto* again = focusButton(L10n::tr("Check Again"));
    // If the reload changes the catalog, catalogChanged rebuilds the content, and the warning goes
    // once no browser is blocked.
    connect(again, &QPushButton::clicked, this, [this] { model_.reload(); });
    buttons->addWidget(show);
    buttons->addWidget(again);
    buttons->addStretch(1);
    block->addLayout(buttons);
    column->addLayout(block);
}

// Asked again on each rebuild, so the offer can come or go while the window is open.
void WelcomeView::addVeljaRow(QVBoxLayout* column) {
    if (!model_.veljaImport().isVeljaInstalled()) return;
    auto* row = new QHBoxLayout;
    auto* text = wrapped(L10n::tr("Coming from Velja? Bring over its browser order and rules."));
    row->addWidget(text, 1);
    auto* button = focusButton(L10n::tr("Import from Velja\u2026"));
    button->setObjectName(QStringLiteral("importVelja"));
    connect(button, &QPushButton::clicked, this, [this] { model_.importFromVelja(VeljaPreferences::defaultFile()); });
    row->addWidget(button);
    column->addLayout(row);
}

WelcomeWindowController::WelcomeWindowController(AppModel& model, InterfaceFlags& defaults,
                                                 WelcomeView::FolderOpener openFolder, QObject* parent)
    : QObject(parent), model_(model), defaults_(defaults), openFolder_(std::move(openFolder)) {
    // An empty opener, the default argument, is replaced by one that hands the folder to the
    // desktop. fromLocalFile makes a proper file URL of the path, also when it holds spaces or a
    // `#`.
    if (!openFolder_)
        openFolder_ = [](const std::filesystem::path& folder) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
        };
}

// The window is made without a parent, so nothing else deletes it. The guarded pointer is null if
// no window was made or it has already gone, and deleting null does nothing.
WelcomeWindowController::~WelcomeWindowController() { delete window_; }

// Closing the window merely hides it, so a later call finds the same one and brings it to the
// front with its tick and its place kept. The first call alone goes through presentCentred.
void WelcomeWindowController::show() {
    if (window_) {
        window_->show();
        window_->raise();
        window_->activateWindow();
        return;
    }
    window_ = new WelcomeView(model_, defaults_, openFolder_);
    presentCentred(window_);
}

}  // namespace qg
