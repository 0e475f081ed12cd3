/*
 * Builds the General tab section by section and keeps its controls in step with the settings and
 * the host. Controls made by BoundControls are tied to a field of AppSettings where they are
 * created; others hand their input to model_ and are filled by refresh() or by the closure that
 * routingSection() gives to BoundControls::follow. The constructor has to build the sections
 * first, since refresh() uses the widgets they store without null checks. Code that sets a check
 * box or stepper from state blocks its signals, or the value would go back to the model as if the
 * user had entered it.
 */
#include "app/Settings/GeneralTab.hpp"

#include "Import/VeljaPreferences.hpp"
#include "SettingsPanes/IntegrationTabModel.hpp"
#include "Support/L10n.hpp"
#include "app/Settings/BoundControls.hpp"
#include "app/Settings/CaptionLines.hpp"
#include "app/Settings/FormLayout.hpp"
#include "app/Settings/SettingsStyle.hpp"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace qg {

using FormLayout::note;
using FormLayout::section;
using SettingsStyle::caption;
using SettingsStyle::text;

namespace {
// The label is localised here, so callers pass the English text; one that had been through
// L10n::tr() already would be looked up twice.
QCheckBox* toggle(ModelSettingsHost& host, std::string_view label, bool AppSettings::*field) {
    return BoundControls::toggle(host, text(L10n::tr(label)), field);
}

// Only the arrows of a number field: the label beside it says the value. The arrow keys,
// Page Up and Down and the wheel step it as they step a number field.
class Stepper : public QSpinBox {
  public:
    // A spin box keeps its line edit, so the field is made read-only and hidden instead of
    // removed, and the box itself takes the focus and the keys.
    Stepper() {
        lineEdit()->setReadOnly(true);
        lineEdit()->hide();
        // StrongFocus accepts Tab and a click but, unlike WheelFocus, does not let the wheel pull
        // the focus here while the form is being scrolled.
        setFocusPolicy(Qt::StrongFocus);
    }

    // Asks the style where the up arrow would be in a spin box 200 wide and keeps the part from
    // that arrow's left edge to the right end, plus 2. With the arrow starting at 180 the width is
    // 200 - 180 + 2 = 22. This counts on a style that puts the arrows at the right end. The height
    // stays that of an ordinary spin box.
    QSize sizeHint() const override {
        QStyleOptionSpinBox option;
        initStyleOption(&option);
        // Only a measuring frame: its width has to be the same 200 that the returned width starts
        // from, or the difference is no longer the arrows' share.
        option.rect = QRect(0, 0, 200, QSpinBox::sizeHint().height());
        const QRect up = style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, this);
        return {200 - up.left() + 2, option.rect.height()};
    }
    // The base class works out its minimum for a field with text; using the hint keeps the layout
    // from going by that size.
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    // An empty text for every value keeps the number out of the field. The size hint does not
    // suffer, as it takes only the height from the base class.
    QString textFromValue(int) const override { return {}; }
};

// A row of a label (its text follows the value) and a stepper within the range.
std::pair<QLabel*, QSpinBox*> stepper(QVBoxLayout* layout, const char* name, int64_t min, int64_t max) {
    // The label is returned without text, which the caller has to set. Label and stepper have no
    // parent until addLayout() puts the row into the section's column, whose widget then owns
    // them.
    auto* row = new QHBoxLayout;
    auto* label = new QLabel;
    auto* field = new Stepper;
    field->setObjectName(QString::fromLatin1(name));
    // Moves the starting value 0 into the range, which can emit valueChanged. Callers connect only
    // afterwards, so with a minimum of 3 the step from 0 to 3 does not reach the model. The casts
    // need limits that fit in an int.
    field->setRange(int(min), int(max));
    // Qt's accessibility support names a control after the label it is the buddy of, which matters
    // for a stepper that shows no text of its own.
    label->setBuddy(field);
    row->addWidget(label);
    row->addWidget(field);
    row->addStretch();
    layout->addLayout(row);
    return {label, field};
}
}  // namespace

// The sections appear in the order they are added, and the stretch after them takes the spare
// height so that they stay at the top. The host is kept by reference and has to outlive the tab.
GeneralTab::GeneralTab(ModelSettingsHost& host, QWidget* parent) : QWidget(parent), host_(host), model_(host) {
    QVBoxLayout* form = FormLayout::scrollingColumn(this);
    form->addWidget(defaultBrowserSection());
    form->addWidget(startupSection());
    form->addWidget(routingSection());
    form->addWidget(launcherSection());
    form->addWidget(popularitySection());
    form->addWidget(veljaSection());
    form->addWidget(configurationSection());
    form->addStretch();

    // These signals report state outside the settings. One slot serves them all because refresh()
    // reads everything afresh, so neither their order nor a repeat matters.
    connect(&host_, &ModelSettingsHost::isDefaultBrowserChanged, this, &GeneralTab::refresh);
    connect(&host_, &ModelSettingsHost::popularityChanged, this, &GeneralTab::refresh);
    connect(&host_, &ModelSettingsHost::loadErrorsChanged, this, &GeneralTab::refresh);
    connect(&host_, &ModelSettingsHost::makeDefaultStarted, this, &GeneralTab::refresh);
    connect(&host_, &ModelSettingsHost::makeDefaultFinished, this, &GeneralTab::refresh);
    // Fills the widgets before the tab is first shown; without it all three default-status widgets
    // would be visible together.
    refresh();
}

// refresh() comes after appear(), so the widgets show the model as that call leaves it, even if no
// signal from the host follows.
void GeneralTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.appear();
    refresh();
}

// The three widgets for the default status share one place in the column, and refresh() shows one
// at a time: checking_ while the status is unknown, then isDefault_ or notDefault_.
QWidget* GeneralTab::defaultBrowserSection() {
    QVBoxLayout* layout = nullptr;
    auto* box = section("Default browser", layout);

    isDefault_ = new QLabel(QStringLiteral("\u2714 ") + text(L10n::tr("QuillGate receives your links")));
    isDefault_->setObjectName(QStringLiteral("isDefault"));
    isDefault_->setStyleSheet(QStringLiteral("color: #2a8a2a;"));
    layout->addWidget(isDefault_);
    checking_ = caption(text(L10n::tr("Checking the default browser\u2026")));
    checking_->setObjectName(QStringLiteral("checkingDefault"));
    layout->addWidget(checking_);

    // A container of its own lets refresh() hide the warning and the button with one call.
    notDefault_ = new QWidget;
    notDefault_->setObjectName(QStringLiteral("notDefault"));
    auto* row = new QHBoxLayout(notDefault_);
    row->setContentsMargins(0, 0, 0, 0);
    auto* warning = new QLabel(QStringLiteral("\u26A0 ") + text(L10n::tr("QuillGate is not the default browser")));
    warning->setStyleSheet(QStringLiteral("color: %1;").arg(SettingsStyle::orange.name()));
    makeDefault_ = new QPushButton(text(L10n::tr("Make Default\u2026")));
    makeDefault_->setObjectName(QStringLiteral("makeDefault"));
    row->addWidget(warning);
    row->addStretch();
    row->addWidget(makeDefault_);
    layout->addWidget(notDefault_);
    // The click changes nothing in the tab itself: makeDefaultStarted and makeDefaultFinished from
    // the host lead to refresh(), which disables and enables the button.
    connect(makeDefault_, &QPushButton::clicked, this, [this] { model_.makeDefaultBrowser(); });

    checkDefault_ = new QCheckBox(text(L10n::tr("Check at startup that QuillGate is still the default browser")));
    checkDefault_->setObjectName(QStringLiteral("checkDefault"));
    layout->addWidget(checkDefault_);
    // toggled also fires when code changes the box, which is why refresh() blocks it before
    // calling setChecked().
    connect(checkDefault_, &QCheckBox::toggled, this, [this](bool on) { model_.setCheckDefault(on); });
    return box;
}

QWidget* GeneralTab::startupSection() {
    QVBoxLayout* layout = nullptr;
    auto* box = section("Startup", layout);
    openAtLogin_ = new QCheckBox(text(L10n::tr("Open QuillGate at login")));
    openAtLogin_->setObjectName(QStringLiteral("openAtLogin"));
    layout->addWidget(openAtLogin_);
    layout->addWidget(
        note("QuillGate has to be running to receive your links. It stays in the system tray and "
             "uses almost no resources."));
    // Starts empty; refresh() gives it its text and shows it only while the model has a login
    // error.
    loginError_ = caption(QString(), false, SettingsStyle::red);
    loginError_->setObjectName(QStringLiteral("loginError"));
    layout->addWidget(loginError_);
    // refresh() sets the box from openAtLogin() right after the request. If that is still false
    // after a tick, the box goes back to unticked, and loginError() is shown if it has a value.
    // The blocker in refresh() keeps this correction from running the handler again.
    connect(openAtLogin_, &QCheckBox::toggled, this, [this](bool on) {
        model_.setOpenAtLogin(on);
        refresh();
    });
    return box;
}

// The bound toggles and choices need no further care here. The two steppers and the history box
// write through model_ instead, and the closure at the end sets them from the settings; it comes
// last because it captures widgets made along the way.
QWidget* GeneralTab::routingSection() {
    QVBoxLayout* layout = nullptr;
    auto* box = section("Routing", layout);
    layout->addWidget(toggle(host_, "Always ask (rules still open links directly; the best guess is preselected)",
                             &AppSettings::alwaysAsk));
    layout->addWidget(toggle(host_, "Dry run (log decisions, open nothing)", &AppSettings::dryRun));

    auto* position = new QHBoxLayout;
    auto* positionLabel = new QLabel(text(L10n::tr("Picker position")));
    // The two entries are the two values of a bool, so a third position would need another type of
    // setting.
    auto* positionChoice = BoundControls::choice<bool>(
        host_, &AppSettings::pickerAtCursor,
        {{false, L10n::tr("Large, centered on screen")}, {true, L10n::tr("Compact, at the mouse pointer")}});
    positionLabel->setBuddy(positionChoice);
    position->addWidget(positionLabel);
    position->addWidget(positionChoice);
    position->addStretch();
    layout->addLayout(position);
    // Decided once, while the tab is built: in other sessions the label is not created, so nothing
    // has to hide it later.
    if (host_.desktop().session() == DesktopSession::wayland)
        layout->addWidget(caption(text(GeneralTabModel::waylandPositionNote()), false, SettingsStyle::orange));

    auto [visibleLabel, visibleCount] =
        stepper(layout, "visibleCount", GeneralTabModel::minVisibleCount, GeneralTabModel::maxVisibleCount);
    // Each step goes to the model at once. The stepper shows no number, so the user sees the new
    // value when the closure below rewrites the label.
    connect(visibleCount, &QSpinBox::valueChanged, this, [this](int value) { model_.setVisibleCount(value); });

    auto* columns = new QHBoxLayout;
    auto* columnsLabel = new QLabel(text(L10n::tr("Picker columns")));
    auto* columnsChoice =
        BoundControls::choice<int64_t>(host_, &AppSettings::pickerColumns, GeneralTabModel::columnOptions());
    columnsLabel->setBuddy(columnsChoice);
    columns->addWidget(columnsLabel);
    columns->addWidget(columnsChoice);
    columns->addStretch();
    layout->addLayout(columns);
    layout->addWidget(note("Keys 1\u20139 and 0 pick the first ten browsers; rows after them have no number."));

    // Kept in a variable because the closure below enables or disables it with the other history
    // options.
    auto* byUsage =
        toggle(host_, "Sort the picker by most used (suggested browsers stay on top)", &AppSettings::orderByUsage);
    layout->addWidget(byUsage);
    layout->addWidget(toggle(host_, "Show open windows in the picker (Ctrl+W)", &AppSettings::showOpenWindows));
    layout->addWidget(
        note("Lists the windows of the browsers that are running, so a link can open as a new tab "
             "in one of them."));
    layout->addWidget(toggle(host_,
                             "Warn before opening suspicious links (XSS attack, lookalike or international domain "
                             "name)",
                             &AppSettings::checkLinkSafety));
    layout->addWidget(toggle(host_, "Always remove tracking parameters before opening", &AppSettings::stripTracking));
    layout->addWidget(
        note("Removes campaign and click identifiers such as utm_source, fbclid or gclid. The picker's "
             "\u201CRemove trackers\u201D box, shown when a link has some, switches this setting for every "
             "later link."));
    layout->addWidget(
        note("These checks run on this computer. Site info in the picker (its info button or Ctrl+I) contacts "
             "the domain registry (RDAP) and the site itself."));
    layout->addWidget(
        toggle(host_, "Show site info automatically when the picker opens", &AppSettings::showSiteInfoAutomatically));
    layout->addWidget(
        note("Off: site info is looked up only when you ask (its info button or Ctrl+I). On: every link that reaches "
             "the picker "
             "is looked up at once, which contacts the domain registry (RDAP) and the site itself (a TLS handshake the "
             "site can notice). The popularity rank comes from the list on this computer. Results are kept for 10 "
             "minutes."));

    auto [retentionLabel, retentionDays] =
        stepper(layout, "retentionDays", GeneralTabModel::minRetentionDays, GeneralTabModel::maxRetentionDays);
    connect(retentionDays, &QSpinBox::valueChanged, this, [this](int value) { model_.setRetentionDays(value); });

    // Built by hand and not with toggle(): a tick goes to the model as a request, and the box
    // shows neverKeepHistory(), not the tick.
    auto* never = new QCheckBox(text(L10n::tr("Never keep a history")));
    never->setObjectName(QStringLiteral("neverKeepHistory"));
    layout->addWidget(never);
    // The question is asked one turn later, outside the check box's own signal.
    connect(never, &QCheckBox::toggled, this, [this, never](bool on) {
        // The value is copied because the box is set back before the timer fires. A tick while
        // neverKeepHistory() is false runs like this: on is true, the box returns to unticked, and
        // one turn later setNeverKeepHistory(true) is called. With this as the context the call is
        // dropped if the tab is gone by then.
        QTimer::singleShot(0, this, [this, on] { model_.setNeverKeepHistory(on); });
        // Without the blocker, setting the box back would emit toggled again and queue a second
        // request with the opposite value.
        const QSignalBlocker block(never);
        never->setChecked(model_.neverKeepHistory());
    });
    layout->addWidget(
        note("QuillGate then keeps no record of the links you open: no addresses, no source apps, no "
             "window titles. A link is held only while it is being handled, so it can be offered "
             "again after a crash. The picker lists browsers in your order instead of the most used "
             "first."));

    // Covers the controls that are not bound to a field. The captured pointers stay valid as long
    // as the tab does, since its widget tree owns them.
    BoundControls::follow(host_, this,
                          [this, visibleLabel, visibleCount, retentionLabel, retentionDays, byUsage, never] {
                              const auto& settings = host_.settings();
                              visibleLabel->setText(text(model_.visibleCountLabel()));
                              retentionLabel->setText(text(model_.retentionLabel()));
                              {
                                  // setValue() and setChecked() would otherwise send the value
                                  // just read back to the model, and for the history box even
                                  // start a new request. The blockers end with the inner braces.
                                  const QSignalBlocker a(visibleCount), b(retentionDays), c(never);
                                  // A spin box clamps what it is given. If the maximum were 10 and
                                  // the stored value 12, the stepper would hold 10 while the
                                  // setting stayed at 12, because the change is not signalled; the
                                  // next step down would pass 9 to the model.
                                  visibleCount->setValue(int(settings.pickerVisibleCount));
                                  retentionDays->setValue(int(settings.logRetentionDays));
                                  never->setChecked(model_.neverKeepHistory());
                              }
                              byUsage->setEnabled(model_.historyOptionsEnabled());
                              retentionDays->setEnabled(model_.historyOptionsEnabled());
                              // The label is disabled along with its stepper, so the whole row
                              // looks inactive.
                              retentionLabel->setEnabled(model_.historyOptionsEnabled());
                          });
    return box;
}

QWidget* GeneralTab::launcherSection() {
    QVBoxLayout* layout = nullptr;
    auto* box = section("Launcher", layout);
    layout->addWidget(toggle(host_, "Open the launcher with Alt+Super+L from any app", &AppSettings::launcherHotkey));
    layout->addWidget(toggle(host_,
                             "Bounce the front tab with Ctrl+Alt+B: choose another browser or profile for the page "
                             "in front, and its tab closes",
                             &AppSettings::bounceHotkey));
    layout->addWidget(
        note("The launcher (tray menu \u203A Open URL\u2026) opens what you type like a clicked "
             "link: \u21B5 follows your rules, Alt+\u21B5 always shows the picker."));
    // Like the note on the picker position, settled when the tab is built.
    if (host_.desktop().session() == DesktopSession::wayland)
        layout->addWidget(caption(text(IntegrationTabModel::waylandKeysNote()), false, SettingsStyle::orange));
    auto* row = new QHBoxLayout;
    auto* searchLabel = new QLabel(text(L10n::tr("Search URL")));
    row->addWidget(searchLabel);
    auto* search = BoundControls::textField(host_, &AppSettings::searchURL);
    search->setObjectName(QStringLiteral("searchURL"));
    searchLabel->setBuddy(search);
    search->setFont(QFont(QStringLiteral("monospace")));
    // The stretch of 1 gives the field all the width the label leaves, as an address can be long.
    row->addWidget(search, 1);
    layout->addLayout(row);
    layout->addWidget(caption(text(GeneralTabModel::searchCaption())));
    return box;
}

QWidget* GeneralTab::veljaSection() {
    QVBoxLayout* layout = nullptr;
    auto* box = section("Velja", layout);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(text(L10n::tr("Bring over your browser order, app choices and rules from Velja."))));
    row->addStretch();
    auto* button = new QPushButton(text(L10n::tr("Import from Velja\u2026")));
    button->setObjectName(QStringLiteral("importFromVelja"));
    row->addWidget(button);
    layout->addLayout(row);
    // Velja runs on the Mac: its preferences file is a copy the user brought over.
    layout->addWidget(
        note("You see every change before it is applied. Existing rules are kept, and Velja\u2019s "
             "settings are only read. Copy Velja\u2019s preferences file from your Mac first; you can "
             "choose it when it is not in Velja\u2019s usual place."));
    // The path is worked out at each click, not when the tab is built. The import goes straight to
    // the host and does not pass through model_.
    connect(button, &QPushButton::clicked, this, [this] { host_.importFromVelja(VeljaPreferences::defaultFile()); });
    return box;
}

QWidget* GeneralTab::popularitySection() {
    QVBoxLayout* layout = nullptr;
    auto* box = section("Site popularity", layout);
    layout->addWidget(toggle(host_, "Update the list of the 1 million most visited sites every day (Tranco)",
                             &AppSettings::updatePopularity));
    layout->addWidget(
        note("Shown in site info. Only the list is downloaded (about 10 MB); the sites you open are "
             "never sent."));
    auto* row = new QHBoxLayout;
    // Has no text until refresh() sets it, which happens again on each popularityChanged from the
    // host.
    popularityStatus_ = new QLabel;
    popularityStatus_->setObjectName(QStringLiteral("popularityStatus"));
    auto* update = new QPushButton(text(L10n::tr("Update now")));
    row->addWidget(popularityStatus_);
    row->addStretch();
    row->addWidget(update);
    layout->addLayout(row);
    popularityError_ = caption(QString(), false, SettingsStyle::red);
    layout->addWidget(popularityError_);
    // The click handler shows no outcome itself; status and error reach their labels through
    // popularityChanged and refresh().
    connect(update, &QPushButton::clicked, this, [this] { model_.updatePopularityNow(); });
    return box;
}

QWidget* GeneralTab::configurationSection() {
    QVBoxLayout* layout = nullptr;
    auto* box = section("Configuration", layout);
    // The path is read once, here; refresh() does not touch this label.
    auto* folder = caption(text(model_.dataFolder()), true, palette().color(QPalette::WindowText));
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(folder);
    auto* row = new QHBoxLayout;
    auto* show = new QPushButton(text(L10n::tr("Show in File Manager")));
    auto* reload = new QPushButton(text(L10n::tr("Reload")));
    reload->setObjectName(QStringLiteral("reload"));
    row->addWidget(show);
    row->addWidget(reload);
    row->addStretch();
    layout->addLayout(row);
    // The error lines get a widget and layout of their own, so showCaptionLines() works on a
    // layout that holds neither the folder line nor the buttons.
    auto* errors = new QWidget;
    errors->setObjectName(QStringLiteral("loadErrors"));
    loadErrors_ = new QVBoxLayout(errors);
    loadErrors_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(errors);
    connect(show, &QPushButton::clicked, this, [this] { model_.showDataFolder(); });
    connect(reload, &QPushButton::clicked, this, [this] { model_.reload(); });
    return box;
}

// Sets the widgets from the current state without relying on what they showed before, and writes
// nothing to the model, so it may run repeatedly once the sections exist.
void GeneralTab::refresh() {
    const bool known = host_.defaultStatusKnown();
    // isDefault counts only when known is true. With known false both results stay hidden, so a
    // status not read yet does not appear as the warning.
    const bool isDefault = model_.isDefaultBrowser();
    checking_->setVisible(!known);
    isDefault_->setVisible(known && isDefault);
    notDefault_->setVisible(known && !isDefault);
    // While the desktop's helpers run the button says so and takes no second request.
    const bool making = host_.isMakingDefault();
    makeDefault_->setEnabled(!making);
    makeDefault_->setText(making ? text(L10n::tr("Making Default\u2026")) : text(L10n::tr("Make Default\u2026")));
    {
        // Without the blockers a changed box would emit toggled: checkDefault_ would write its
        // value back, and openAtLogin_ would call setOpenAtLogin() and enter refresh() again.
        const QSignalBlocker a(checkDefault_), b(openAtLogin_);
        checkDefault_->setChecked(model_.checkDefault());
        openAtLogin_->setChecked(model_.openAtLogin());
    }
    // A missing error empties the label as well as hiding it, so no old message stays behind.
    loginError_->setText(text(model_.loginError().value_or("")));
    loginError_->setVisible(model_.loginError().has_value());
    popularityStatus_->setText(text(model_.popularityStatus()));
    const auto popularityError = model_.popularityError();
    popularityError_->setText(text(popularityError.value_or("")));
    popularityError_->setVisible(popularityError.has_value());

    // The full list is passed each time, even when empty, so this class does not track which lines
    // an earlier call added.
    showCaptionLines(loadErrors_, model_.loadErrors(), SettingsStyle::red, QStringLiteral("loadError"));
}

}  // namespace qg
