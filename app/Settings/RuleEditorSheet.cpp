/*
 * Edits one rule in a dialog whose draft is kept inside model_. The constructor builds the
 * sections, which connect their controls to slots that change the draft or the model and then call
 * refresh(). refresh() writes the draft back into the widgets and decides which rows show, with
 * signals blocked so that this does not count as an edit. Saving goes through the model, which
 * either accepts the draft or makes the sheet stay open and refresh. Escape and closing the window
 * pass through reject(), which compares the draft with initial_ before the dialog may close.
 */
#include "app/Settings/RuleEditorSheet.hpp"

#include "SettingsPanes/IntegrationTabModel.hpp"
#include "SettingsPanes/RewriteFields.hpp"
#include "Support/L10n.hpp"
#include "app/Platform/AccessibleControls.hpp"
#include "app/Platform/DesktopPlatform.hpp"
#include "app/Platform/ScreenFit.hpp"
#include "app/Settings/SettingsStyle.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace qg {

using SettingsStyle::caption;
using SettingsStyle::text;

namespace {
QString localised(const char* key) { return text(L10n::tr(key)); }

QLineEdit* monoField() {
    auto* field = new QLineEdit;
    field->setFont(QFont(QStringLiteral("monospace")));
    return field;
}

// Sets the field's text only when it differs, so the cursor of the field being typed in stays.
void showText(QLineEdit* field, const std::string& value) {
    const QString wanted = text(value);
    if (field->text() != wanted) field->setText(wanted);
}

// A titled box around a form whose fields take its width; `form` receives the form.
QGroupBox* section(const QString& title, QFormLayout*& form) {
    auto* box = new QGroupBox(title);
    form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return box;
}

void fillOptionChoices(QComboBox* box) {
    for (const auto& choice : RuleEditorModel::optionChoices) box->addItem(text(RuleEditorModel::optionTitle(choice)));
}

// Maps the three states to a row: no value is 0, true is 1, false is 2. The slots read
// RuleEditorModel::optionChoices by row, so that list has to keep the same order.
int optionIndex(const std::optional<bool>& value) { return !value ? 0 : (*value ? 1 : 2); }

// Both directions count milliseconds since the epoch, so the time zone plays no part: one minute
// after the epoch is 60000 either way. Going to Qt drops anything finer than a millisecond.
Timestamp fromQt(const QDateTime& moment) { return Timestamp(std::chrono::milliseconds(moment.toMSecsSinceEpoch())); }
QDateTime toQt(Timestamp moment) {
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count());
}
}  // namespace

// Wraps a change into a slot that applies it and then calls refresh(), so a control connected
// through it cannot leave rows, help or verdict stale. The change is copied into the slot and gets
// whatever arguments the signal passes. The definition must stand above its first use, since the
// return type is deduced from the body.
template <class Change>
auto RuleEditorSheet::edited(Change change) {
    return [this, change](auto&&... value) {
        change(value...);
        refresh();
    };
}

// model_ gets the draft as it is and initial_ then takes it by move, so model_ must be declared
// before initial_: members are initialised in the order of declaration, not of this list. The
// dialog deletes itself when closed, so a plain pointer to it is not valid afterwards.
RuleEditorSheet::RuleEditorSheet(const SettingsHost& host, const std::string& title, RuleDraft draft,
                                 std::function<void(const RuleDraft&)> save, QWidget* parent)
    : QDialog(parent), model_(host, title, draft, std::move(save)), initial_(std::move(draft)) {
    setObjectName(QStringLiteral("ruleEditor"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(text(model_.title()));
    // Its form scrolls: it shrinks to the screen it is shown on, Save and Cancel in sight.
    ScreenFit::keepWhole(this, QSize(600, 620), QSize(480, 400));

    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(12);
    outer->addWidget(heading());
    QVBoxLayout* form = scrollingForm(outer);
    form->addLayout(nameRows());
    form->addWidget(whenSection());
    form->addWidget(thenSection());
    form->addWidget(optionsSection());
    form->addWidget(durationSection());
    form->addWidget(tryItSection());
    form->addStretch();
    // The error line and the buttons go into the outer layout, below the scroll area, so they stay
    // in sight however long the form is.
    outer->addWidget(errorLine());
    outer->addLayout(buttonRow());
    confirmDiscard = [this] { return askToDiscard(); };
    // The first refresh() needs every section built, as it touches controls from all of them. They
    // must also sit in the dialog by then: showing a widget that has no parent would open it as a
    // window.
    refresh();
    AccessibleControls::nameByLabels(this);
    name_->setFocus();
}

QLabel* RuleEditorSheet::heading() {
    auto* heading = new QLabel(text(model_.title()));
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.4);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    return heading;
}

QVBoxLayout* RuleEditorSheet::scrollingForm(QVBoxLayout* outer) {
    auto* content = new QWidget;
    auto* form = new QVBoxLayout(content);
    form->setContentsMargins(0, 0, 6, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    return form;
}

QFormLayout* RuleEditorSheet::nameRows() {
    auto* top = new QFormLayout;
    name_ = new QLineEdit;
    name_->setObjectName(QStringLiteral("name"));
    enabled_ = new QCheckBox(localised("Enabled"));
    top->addRow(localised("Name"), name_);
    top->addRow(QString(), enabled_);
    // d refers to the draft held by model_, so the slots write into it directly. That works only
    // while model_ keeps this same object for the life of the sheet.
    auto& d = model_.draft();
    connect(name_, &QLineEdit::textEdited, this, edited([&d](const QString& v) { d.name = v.toStdString(); }));
    connect(enabled_, &QCheckBox::toggled, this, edited([&d](bool on) { d.enabled = on; }));
    return top;
}

QWidget* RuleEditorSheet::whenSection() {
    auto* box = section(localised("When the link\u2026"), when_);
    kind_ = new QComboBox;
    // The slot uses the row as an index into allKinds, while refresh() uses the kind's own number
    // as the row. The two agree only while allKinds lists the kinds in the order of their values,
    // from 0.
    for (auto kind : RuleDraft::allKinds) kind_->addItem(text(RuleDraft::title(kind)));
    value_ = monoField();
    value_->setObjectName(QStringLiteral("condition"));
    advanced_ = new QPlainTextEdit;
    advanced_->setFont(QFont(QStringLiteral("monospace")));
    advanced_->setFixedHeight(80);
    app_ = monoField();
    help_ = caption(QString());
    when_->addRow(localised("Condition"), kind_);
    when_->addRow(QString(), value_);
    when_->addRow(QString(), advanced_);
    when_->addRow(localised("Only in this program (desktop id, optional)"), app_);
    when_->addRow(help_);
    // Where the compositor does not tell which window a link was clicked in.
    if (!DesktopPlatform::current().knowsWindows()) {
        // This row exists only on such desktops, which is why refresh() tests the pointer before
        // it shows or hides the row.
        windowsNote_ = caption(text(IntegrationTabModel::waylandWindowsNote()), false, SettingsStyle::orange);
        windowsNote_->setObjectName(QStringLiteral("windowsNote"));
        when_->addRow(windowsNote_);
    }

    auto& d = model_.draft();
    connect(kind_, &QComboBox::activated, this,
            edited([&d](int i) { d.kind = RuleDraft::allKinds[static_cast<size_t>(i)]; }));
    connect(value_, &QLineEdit::textEdited, this, edited([&d](const QString& v) { d.value = v.toStdString(); }));
    // QPlainTextEdit has no signal for user edits alone, so textChanged is used and refresh()
    // blocks it while setting the text. value_ and advanced_ share d.value; the check on the kind
    // keeps this box from overwriting it when another kind is chosen.
    connect(advanced_, &QPlainTextEdit::textChanged, this, [this, &d] {
        if (d.kind != RuleDraft::Kind::advanced) return;
        d.value = advanced_->toPlainText().toStdString();
        refresh();
    });
    connect(app_, &QLineEdit::textEdited, this, edited([&d](const QString& v) { d.app = v.toStdString(); }));
    return box;
}

QWidget* RuleEditorSheet::thenSection() {
    auto* box = section(localised("Then"), then_);
    action_ = new QComboBox;
    action_->setObjectName(QStringLiteral("action"));
    browser_ = new QComboBox;
    browser_->setObjectName(QStringLiteral("browser"));
    private_ = new QCheckBox(localised("Private window"));
    bundle_ = new QLineEdit;
    then_->addRow(localised("Action"), action_);
    then_->addRow(localised("Browser"), browser_);
    then_->addRow(QString(), private_);
    then_->addRow(localised("Program's desktop id (e.g. org.gnome.Calendar)"), bundle_);
    addRewriteRows();
    // The browser rows are filled once, while refresh() fills the actions anew. Only the row
    // number goes back to the model, so browserRows() must keep its order while the sheet is open.
    for (const auto& row : model_.browserRows()) browser_->addItem(text(row.label));

    // The model's list of actions is read before the change, so the row still matches the items
    // that the last refresh() put in the box.
    connect(action_, &QComboBox::activated, this,
            edited([this](int i) { model_.setActionChoice(model_.actionChoices()[static_cast<size_t>(i)]); }));
    connect(browser_, &QComboBox::activated, this,
            edited([this](int i) { model_.chooseBrowserRow(static_cast<size_t>(i)); }));
    connect(private_, &QCheckBox::toggled, this, edited([this](bool on) { model_.setPrivateWindow(on); }));
    auto& d = model_.draft();
    // Typing here replaces the whole action by an OpenInApp with the new id. The row is shown only
    // while that action is chosen, so no other action is lost.
    connect(bundle_, &QLineEdit::textEdited, this,
            edited([&d](const QString& v) { d.action = {RuleDraft::Action::OpenInApp{v.toStdString()}}; }));
    return box;
}

void RuleEditorSheet::addRewriteRows() {
    rewriteKind_ = new QComboBox;
    for (auto kind : RewriteFields::allKinds) rewriteKind_->addItem(text(RewriteFields::title(kind)));
    host_ = monoField();
    pattern_ = monoField();
    replacement_ = monoField();
    prefix_ = monoField();
    rewriteNote_ =
        caption(localised("The new URL is then routed like a clicked link. Rewrite rules apply before every other "
                          "rule, once each, from top to bottom."));
    rewriteSample_ = new QLineEdit;
    rewriteSample_->setPlaceholderText(localised("Paste a URL to preview the rewrite"));
    preview_ = caption(QString(), true, palette().color(QPalette::WindowText));
    preview_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    then_->addRow(localised("Rewrite"), rewriteKind_);
    then_->addRow(localised("New host (e.g. old.reddit.com)"), host_);
    then_->addRow(localised("Pattern"), pattern_);
    then_->addRow(localised("Replacement ($1, $2\u2026 are the groups)"), replacement_);
    then_->addRow(localised("Prefix (e.g. https://web.archive.org/web/2024/)"), prefix_);
    then_->addRow(rewriteNote_);
    then_->addRow(rewriteSample_);
    then_->addRow(preview_);

    connect(rewriteKind_, &QComboBox::activated, this, edited([this](int i) {
                model_.setRewrite(
                    RewriteFields::withKind(model_.rewrite(), RewriteFields::allKinds[static_cast<size_t>(i)]));
            }));
    // A host or prefix rewrite is made from its text alone. Pattern and replacement belong to one
    // regex value, so those two slots also pass the current rewrite, which supplies the other
    // half.
    connect(host_, &QLineEdit::textEdited, this,
            edited([this](const QString& v) { model_.setRewrite(RewriteFields::withHost(v.toStdString())); }));
    connect(pattern_, &QLineEdit::textEdited, this, edited([this](const QString& v) {
                model_.setRewrite(RewriteFields::withPattern(model_.rewrite(), v.toStdString()));
            }));
    connect(replacement_, &QLineEdit::textEdited, this, edited([this](const QString& v) {
                model_.setRewrite(RewriteFields::withReplacement(model_.rewrite(), v.toStdString()));
            }));
    connect(prefix_, &QLineEdit::textEdited, this,
            edited([this](const QString& v) { model_.setRewrite(RewriteFields::withPrefix(v.toStdString())); }));
    // The rewrite sample is not part of the draft and lives only in this field. The empty change
    // is there for the refresh() that follows it, which computes the preview.
    connect(rewriteSample_, &QLineEdit::textEdited, this, edited([](const QString&) {}));
}

QWidget* RuleEditorSheet::optionsSection() {
    auto* optionsBox = new QGroupBox(localised("Open options"));
    options_ = optionsBox;
    optionsForm_ = new QFormLayout(optionsBox);
    newWindow_ = new QComboBox;
    background_ = new QComboBox;
    fillOptionChoices(newWindow_);
    fillOptionChoices(background_);
    optionsForm_->addRow(localised("New window"), newWindow_);
    optionsForm_->addRow(localised("In the background"), background_);

    auto& d = model_.draft();
    connect(newWindow_, &QComboBox::activated, this,
            edited([&d](int i) { d.newWindow = RuleEditorModel::optionChoices[static_cast<size_t>(i)]; }));
    connect(background_, &QComboBox::activated, this,
            edited([&d](int i) { d.background = RuleEditorModel::optionChoices[static_cast<size_t>(i)]; }));
    return optionsBox;
}

QWidget* RuleEditorSheet::durationSection() {
    auto* box = section(localised("Duration"), duration_);
    temporary_ = new QCheckBox(localised("Temporary rule"));
    expires_ = new QDateTimeEdit;
    expires_->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    expires_->setCalendarPopup(true);
    duration_->addRow(QString(), temporary_);
    duration_->addRow(localised("Expires"), expires_);
    duration_->addRow(caption(localised("A temporary rule is ignored once it expires, then removed from rules.json.")));

    auto& d = model_.draft();
    connect(temporary_, &QCheckBox::toggled, this, edited([this](bool on) { model_.setTemporary(on); }));
    connect(expires_, &QDateTimeEdit::dateTimeChanged, this,
            edited([&d](const QDateTime& moment) { d.expiresAt = fromQt(moment); }));
    return box;
}

QWidget* RuleEditorSheet::tryItSection() {
    auto* box = section(localised("Try it"), tryIt_);
    sample_ = new QLineEdit;
    sample_->setObjectName(QStringLiteral("sample"));
    sample_->setPlaceholderText(localised("Paste a URL to check this rule"));
    sampleApp_ = new QLineEdit;
    sampleApp_->setPlaceholderText(localised("Clicked in program (desktop id, optional)"));
    sampleWindow_ = new QLineEdit;
    sampleWindow_->setPlaceholderText(localised("Window title (optional)"));
    verdict_ = caption(QString(), false, palette().color(QPalette::WindowText));
    verdict_->setObjectName(QStringLiteral("verdict"));
    tryIt_->addRow(sample_);
    tryIt_->addRow(sampleApp_);
    tryIt_->addRow(sampleWindow_);
    tryIt_->addRow(verdict_);

    // The three sample inputs go to the model and not into the draft, so trying a URL does not
    // count as an unsaved change in reject().
    connect(sample_, &QLineEdit::textEdited, this,
            edited([this](const QString& v) { model_.sample = v.toStdString(); }));
    connect(sampleApp_, &QLineEdit::textEdited, this,
            edited([this](const QString& v) { model_.sampleApp = v.toStdString(); }));
    connect(sampleWindow_, &QLineEdit::textEdited, this,
            edited([this](const QString& v) { model_.sampleWindow = v.toStdString(); }));
    return box;
}

QLabel* RuleEditorSheet::errorLine() {
    error_ = new QLabel;
    error_->setObjectName(QStringLiteral("error"));
    error_->setWordWrap(true);
    QPalette errorPalette = error_->palette();
    errorPalette.setColor(QPalette::WindowText, SettingsStyle::red);
    error_->setPalette(errorPalette);
    return error_;
}

QHBoxLayout* RuleEditorSheet::buttonRow() {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(localised("Cancel"));
    auto* saveButton = new QPushButton(localised("Save"));
    saveButton->setObjectName(QStringLiteral("save"));
    // As the default button, Save also answers Enter pressed in a one-line field.
    saveButton->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(saveButton);
    // Cancel ends the dialog with done() and so skips the question that reject() asks; unsaved
    // changes are dropped at once.
    connect(cancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(saveButton, &QPushButton::clicked, this, &RuleEditorSheet::save);
    return buttons;
}

// Runs a modal question and returns true only for Discard. Cancel, shown as Keep Editing, is the
// default and also what Escape chooses, so a stray key keeps the edits.
bool RuleEditorSheet::askToDiscard() {
    QMessageBox question(QMessageBox::Question, localised("Discard Changes?"),
                         localised("This rule has changes that are not saved. Discard them?"),
                         QMessageBox::Discard | QMessageBox::Cancel, this);
    question.button(QMessageBox::Cancel)->setText(localised("Keep Editing"));
    question.setDefaultButton(QMessageBox::Cancel);
    return question.exec() == QMessageBox::Discard;
}

void RuleEditorSheet::refresh() {
    // setChecked(), setDateTime() and setPlainText() emit the signals the slots listen to; without
    // the blockers refresh() would write back into the draft and call itself. The line edits
    // listen to textEdited, which setText() does not emit, so those missing from this list need no
    // blocker. The blockers last until the function returns.
    const QList<QWidget*> controls{name_,    enabled_,   kind_,       advanced_,  action_,  browser_,
                                   private_, newWindow_, background_, temporary_, expires_, rewriteKind_};
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (auto* control : controls) blockers.push_back(std::make_unique<QSignalBlocker>(control));
    const RuleDraft& d = model_.draft();
    using Kind = RuleDraft::Kind;
    using Choice = RuleEditorModel::ActionChoice;

    showText(name_, d.name);
    enabled_->setChecked(d.enabled);
    kind_->setCurrentIndex(static_cast<int>(d.kind));
    const bool advanced = d.kind == Kind::advanced;
    when_->setRowVisible(value_, !advanced);
    when_->setRowVisible(advanced_, advanced);
    when_->setRowVisible(app_, d.kind == Kind::sourceWindow);
    if (windowsNote_) when_->setRowVisible(windowsNote_, d.kind == Kind::sourceWindow);
    if (auto* label = qobject_cast<QLabel*>(when_->labelForField(value_))) label->setText(text(model_.placeholder()));
    value_->setPlaceholderText(text(model_.placeholder()));
    // setPlainText() would reset the cursor and the undo history, so equal text is left alone.
    // Since both condition fields use d.value, what was typed stays when the kind changes.
    if (advanced && advanced_->toPlainText() != text(d.value)) advanced_->setPlainText(text(d.value));
    if (!advanced) showText(value_, d.value);
    showText(app_, d.app);
    help_->setText(text(model_.help()));

    // The action list is asked for again on each pass, so the box is refilled and the current row
    // is found by value, not by a remembered number.
    const auto choices = model_.actionChoices();
    action_->clear();
    for (auto choice : choices) action_->addItem(text(RuleEditorModel::title(choice)));
    const auto choice = model_.actionChoice();
    action_->setCurrentIndex(static_cast<int>(std::find(choices.begin(), choices.end(), choice) - choices.begin()));
    then_->setRowVisible(browser_, choice == Choice::open);
    then_->setRowVisible(private_, choice == Choice::open && model_.showsPrivateToggle());
    then_->setRowVisible(bundle_, choice == Choice::app);
    const auto row = model_.selectedBrowserRow();
    // No selected browser row gives -1, which leaves the box with nothing selected.
    browser_->setCurrentIndex(row ? static_cast<int>(*row) : -1);
    private_->setChecked(model_.privateWindow());
    if (auto* app = std::get_if<RuleDraft::Action::OpenInApp>(&d.action.value)) showText(bundle_, app->desktopID);

    const bool rewriting = choice == Choice::rewrite;
    const URLRewrite rewrite = model_.rewrite();
    const auto rewriteKind = RewriteFields::kind(rewrite);
    rewriteKind_->setCurrentIndex(static_cast<int>(rewriteKind));
    then_->setRowVisible(rewriteKind_, rewriting);
    then_->setRowVisible(host_, rewriting && rewriteKind == RewriteFields::Kind::host);
    then_->setRowVisible(pattern_, rewriting && rewriteKind == RewriteFields::Kind::regex);
    then_->setRowVisible(replacement_, rewriting && rewriteKind == RewriteFields::Kind::regex);
    then_->setRowVisible(prefix_, rewriting && rewriteKind == RewriteFields::Kind::prefix);
    then_->setRowVisible(rewriteNote_, rewriting);
    then_->setRowVisible(rewriteSample_, rewriting);
    // The sample is dropped once another action is chosen, so it does not come back later with an
    // old preview.
    if (!rewriting) rewriteSample_->clear();
    // Fills only the fields of the kind the rewrite holds now. The fields of the other kinds keep
    // their old text, but their rows were hidden above.
    std::visit(
        [this](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, URLRewrite::Host>) showText(host_, v.host);
            if constexpr (std::is_same_v<V, URLRewrite::Regex>) {
                showText(pattern_, v.pattern);
                showText(replacement_, v.replacement);
            }
            if constexpr (std::is_same_v<V, URLRewrite::StripPrefix>) showText(prefix_, v.prefix);
        },
        rewrite.value);
    const auto preview =
        rewriting ? RewriteFields::preview(rewrite, rewriteSample_->text().toStdString()) : std::nullopt;
    preview_->setText(preview ? text(*preview) : QString());
    then_->setRowVisible(preview_, preview.has_value());

    options_->setVisible(model_.showsOpenOptions());
    optionsForm_->setRowVisible(newWindow_, model_.showsNewWindow());
    optionsForm_->setRowVisible(background_, model_.showsBackground());
    newWindow_->setCurrentIndex(optionIndex(d.newWindow));
    background_->setCurrentIndex(optionIndex(d.background));

    temporary_->setChecked(model_.temporary());
    duration_->setRowVisible(expires_, model_.temporary());
    expires_->setMinimumDateTime(QDateTime::currentDateTime());
    if (d.expiresAt) expires_->setDateTime(toQt(*d.expiresAt));

    tryIt_->setRowVisible(sampleApp_, model_.showsSampleSource());
    tryIt_->setRowVisible(sampleWindow_, model_.showsSampleSource());
    const auto verdict = model_.sampleVerdict();
    verdict_->setText(verdict ? text(*verdict) : QString());
    tryIt_->setRowVisible(verdict_, verdict.has_value());

    error_->setText(model_.error() ? text(*model_.error()) : QString());
    error_->setVisible(model_.error().has_value());
}

// Escape and the window's close button arrive here. The dialog closes without a question when the
// draft equals the one it started with or when confirmDiscard is empty; otherwise a false answer
// keeps it open. The drafts themselves are compared, so text that was changed and then typed back
// does not count.
void RuleEditorSheet::reject() {
    if (model_.draft() != initial_ && confirmDiscard && !confirmDiscard()) return;
    QDialog::reject();
}

// A refused draft keeps the sheet open with its input, and refresh() brings up the model's error
// if there is one. accept() closes the sheet, which then deletes itself.
void RuleEditorSheet::save() {
    if (model_.save())
        accept();
    else
        refresh();
}

}  // namespace qg
