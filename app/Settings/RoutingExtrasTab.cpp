/*
 * Builds the tab's groups of controls over the shared settings and keeps them in step with the
 * model. Plain switches are bound to a field of AppSettings; the exceptions field, the app rows
 * and the Focus line go through model_. The host's settingsChanged and catalogChanged lead to
 * sync(), which runs the stored sync steps and builds the app rows and the Focus line anew. The
 * exceptions text stays out of sync(): it is filled at construction and on each show, and
 * otherwise flows only from the field to the settings.
 */
#include "app/Settings/RoutingExtrasTab.hpp"

#include "LinkPrep/AppLinks.hpp"
#include "Support/L10n.hpp"
#include "app/Picker/PickerIcons.hpp"
#include "app/Settings/BoundControls.hpp"
#include "app/Settings/CaptionLines.hpp"
#include "app/Settings/FormLayout.hpp"
#include "app/Settings/SettingsStyle.hpp"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>

namespace qg {

using SettingsStyle::caption;
using SettingsStyle::localized;
using SettingsStyle::text;

RoutingExtrasTab::RoutingExtrasTab(ModelSettingsHost& host, QWidget* parent)
    : QWidget(parent), host_(host), model_(host) {
    QVBoxLayout* column = FormLayout::scrollingColumn(this);

    // section() returns the box and sets this pointer to the layout inside it, so the pointer can
    // be used only after the call. The groups below follow the same pattern.
    QVBoxLayout* redirects = nullptr;
    column->addWidget(FormLayout::section("Redirects and short links", redirects));
    redirects->addWidget(BoundControls::toggle(
        host_, localized("Unwrap redirect links (Outlook Safe Links, Google, Facebook, Slack, LinkedIn\u2026)"),
        &AppSettings::unwrapRedirects));
    redirects->addWidget(caption(
        localized("The real address is written in these links: it is read on this computer, nothing is sent.")));
    redirects->addWidget(
        BoundControls::toggle(host_, text(RoutingExtrasModel::shortLinksLabel()), &AppSettings::expandShortLinks));
    redirects->addWidget(
        caption(localized("QuillGate asks the link shortener where the link leads (without cookies, at most "
                          "2 seconds) and routes the real address. The page itself is not loaded. If it "
                          "fails, the short link is routed as it is.")));

    QVBoxLayout* secure = nullptr;
    column->addWidget(FormLayout::section("Secure connections", secure));
    secure->addWidget(
        BoundControls::toggle(host_, localized("Open http:// links with https://"), &AppSettings::forceHTTPS));
    secure->addWidget(
        caption(localized("Local and private addresses (localhost, *.local, 10.x, 172.16\u201331.x, "
                          "192.168.x) stay as they are.")));
    auto* exceptionsLabel = new QLabel(localized("Exceptions (host names, * allowed, separated by commas)"));
    secure->addWidget(exceptionsLabel);
    exceptions_ = new QLineEdit;
    // A screen reader names the field by its label, not by the box around it.
    exceptionsLabel->setBuddy(exceptions_);
    exceptions_->setObjectName(QStringLiteral("exceptions"));
    exceptions_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    secure->addWidget(exceptions_);
    // textEdited fires for the user's typing and not for setText(), so filling the field does not
    // write back to the settings. Each keystroke saves the whole text; Return saves it once more.
    connect(exceptions_, &QLineEdit::textEdited, this,
            [this](const QString& value) { model_.saveExceptions(value.toStdString()); });
    connect(exceptions_, &QLineEdit::returnPressed, this,
            [this] { model_.saveExceptions(exceptions_->text().toStdString()); });
    // Only the enabled state is synced. sync() can run while the user is typing, and setting the
    // text there would move the cursor and replace what is being typed.
    syncs_.add([this] { exceptions_->setEnabled(model_.exceptionsEnabled()); });

    QVBoxLayout* apps = nullptr;
    column->addWidget(FormLayout::section("Open in desktop apps", apps));
    apps->addWidget(BoundControls::toggle(
        host_, localized("Open links of these web apps in their desktop app when it is installed"),
        &AppSettings::appLinks));
    apps->addWidget(caption(localized("Your rules are checked first: a rule for the same link wins.")));
    appLinks_ = new QVBoxLayout;
    appLinks_->setSpacing(4);
    apps->addLayout(appLinks_);

    QVBoxLayout* focusBox = nullptr;
    column->addWidget(FormLayout::section("Focus", focusBox));
    focus_ = new QVBoxLayout;
    focusBox->addLayout(focus_);
    focusBox->addWidget(
        caption(localized("A Focus default comes from a script: quillgate focus set TARGET (with --always to "
                          "open links there directly) and quillgate focus clear, also over D-Bus; quillgate "
                          "focus targets lists the targets.")));

    QVBoxLayout* locked = nullptr;
    column->addWidget(FormLayout::section("Locked screen", locked));
    locked->addWidget(BoundControls::toggle(host_, localized("When the screen is locked, open links without asking"),
                                            &AppSettings::noPickerWhenLocked));
    locked->addWidget(
        caption(localized("A link that arrives while the screen is locked opens in the best suggestion (or "
                          "your first browser) instead of waiting in the picker. Suspicious links still wait "
                          "for you.")));
    column->addStretch();

    connect(&host_, &ModelSettingsHost::settingsChanged, this, &RoutingExtrasTab::sync);
    connect(&host_, &ModelSettingsHost::catalogChanged, this, &RoutingExtrasTab::sync);
    // present_ has to be filled before sync(), which passes it to the model to make the app rows.
    // The exceptions text is set separately, as sync() leaves it out.
    present_ = AppLinks::presentDesktopIDs();
    sync();
    exceptions_->setText(text(model_.exceptionsText()));
}

void RoutingExtrasTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The field is filled from the settings each time the tab comes on screen, and
    // afterwards is the source of the edits.
    exceptions_->setText(text(model_.exceptionsText()));
    // Programs may have been installed or removed while the tab was hidden, so the ids are read
    // again before the rows are rebuilt. A sync() in between works with the cached set.
    present_ = AppLinks::presentDesktopIDs();
    rebuildAppLinks();
}

void RoutingExtrasTab::sync() {
    syncs_.sync();
    rebuildAppLinks();
    rebuildFocus();
}

// Throws the rows away and makes them again from the model, so no row has to be updated in place.
// An empty list is replaced by one caption.
void RoutingExtrasTab::rebuildAppLinks() {
    clearLayout(appLinks_);
    const bool enabled = model_.appLinkRowsEnabled();
    const auto rows = model_.appLinkRows(present_);
    if (rows.empty()) appLinks_->addWidget(caption(localized("None of these programs is installed.")));
    for (const auto& row : rows) {
        auto* widget = new QWidget;
        widget->setObjectName(text("appLink-" + row.id));
        // Disabling the row's widget also disables the children added to it later, so the icon,
        // texts and switch turn grey together.
        widget->setEnabled(enabled);
        auto* layout = new QHBoxLayout(widget);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* icon = new QLabel;
        icon->setPixmap(PickerIcons::application(row.desktopID.value_or(row.id), row.name).pixmap(22, 22));
        icon->setFixedSize(22, 22);
        layout->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(new QLabel(text(row.name)));
        texts->addWidget(caption(text(row.example), true));
        layout->addLayout(texts, 1);
        auto* on = new QCheckBox;
        // The state is set before the connection is made, so building a row does not save
        // anything. The checkbox carries no text of its own, hence the accessible name.
        on->setChecked(row.on);
        on->setAccessibleName(text(row.name));
        // The id is copied into the slot: rows is local and gone by the time the switch is
        // clicked.
        connect(on, &QCheckBox::toggled, this, [this, id = row.id](bool value) { model_.setAppLink(id, value); });
        layout->addWidget(on);
        appLinks_->addWidget(widget);
    }
}

void RoutingExtrasTab::rebuildFocus() {
    clearLayout(focus_);
    auto status = model_.focusStatus();
    if (!status) {
        focus_->addWidget(new QLabel(localized("No Focus default is set: links are routed as usual.")));
        return;
    }
    auto* row = new QHBoxLayout;
    row->addWidget(FormControls::statusLabel({status->line, "moon.fill", StatusLine::Tone::plain}), 1);
    auto* clearButton = new QPushButton(localized("Clear"));
    clearButton->setObjectName(QStringLiteral("clearFocus"));
    connect(clearButton, &QPushButton::clicked, this, [this] { model_.clearFocus(); });
    row->addWidget(clearButton);
    // The row is put in a widget of its own, so that focus_ holds widgets only. setLayout() also
    // gives the row's label and button their parent.
    auto* holder = new QWidget;
    holder->setLayout(row);
    row->setContentsMargins(0, 0, 0, 0);
    focus_->addWidget(holder);
    focus_->addWidget(caption(text(status->caption)));
}

}  // namespace qg
