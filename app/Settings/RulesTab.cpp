/*
 * Lays out the rules page of the settings and redraws parts of it when the host reports a change.
 * Control goes round in a loop: a click or an edit goes to a view model, the host then signals
 * what changed, and the rebuild functions draw the rows or chips anew from the models. The slots
 * here therefore do not patch the widgets they belong to. The rule rows, the duration chips and
 * the file problem panel each have their own redraw function, while the link tester keeps its own
 * state and waits for an answer from the host. Editing a rule happens in a separate sheet, which
 * hands its draft back through a callback.
 */
#include "app/Settings/RulesTab.hpp"

#include "SettingsPanes/FormText.hpp"
#include "Support/L10n.hpp"
#include "app/Picker/FlowLayout.hpp"
#include "app/Settings/CaptionLines.hpp"
#include "app/Settings/RuleEditorSheet.hpp"
#include "app/Settings/SettingsStyle.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <vector>

namespace qg {

using SettingsStyle::caption;
using SettingsStyle::iconButton;
using SettingsStyle::text;

// Both models work on the same host as the tab, so the host must outlive it. The order of the body
// matters: the boxes and layouts are made first, because the three redraw calls at the end write
// into them through member pointers that are null until then.
RulesTab::RulesTab(ModelSettingsHost& host, QWidget* parent)
    : QWidget(parent), host_(host), model_(host), durations_(host) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->addWidget(
        caption(text(L10n::tr("Rules are checked from top to bottom; the first one that matches decides. "
                              "Pick a remember option in the picker (\u2190/\u2192) to add one from a "
                              "link."))));

    // While rules.json does not read, the user sees here why, where, and what is in effect.
    fileProblem_ = new QFrame;
    fileProblem_->setObjectName(QStringLiteral("rulesFileProblem"));
    fileProblem_->setFrameShape(QFrame::StyledPanel);
    auto* problemLayout = new QVBoxLayout(fileProblem_);
    problemLayout->setContentsMargins(8, 6, 8, 6);
    problemLayout->setSpacing(4);
    fileProblemTitle_ = new QLabel;
    fileProblemTitle_->setObjectName(QStringLiteral("rulesFileProblemTitle"));
    QFont bold = fileProblemTitle_->font();
    bold.setBold(true);
    fileProblemTitle_->setFont(bold);
    QPalette titlePalette = fileProblemTitle_->palette();
    titlePalette.setColor(QPalette::WindowText, SettingsStyle::red);
    fileProblemTitle_->setPalette(titlePalette);
    fileProblemTitle_->setWordWrap(true);
    fileProblemText_ = new QLabel;
    fileProblemText_->setObjectName(QStringLiteral("rulesFileProblemText"));
    fileProblemText_->setWordWrap(true);
    // Selectable, so that the user can copy the file's path or the error out of the panel.
    fileProblemText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    problemLayout->addWidget(fileProblemTitle_);
    problemLayout->addWidget(fileProblemText_);
    layout->addWidget(fileProblem_);

    auto* list = new QWidget;
    rulesLayout_ = new QVBoxLayout(list);
    rulesLayout_->setContentsMargins(4, 4, 4, 4);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("ruleList"));
    scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes to the rows' controls
    // The list takes the width of the viewport, so long captions wrap instead of making the area
    // scroll sideways. The stretch of 1 below gives the list the tab's spare height.
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(text(L10n::tr("Add Rule\u2026")));
    add->setObjectName(QStringLiteral("addRule"));
    auto* edit = new QPushButton(text(L10n::tr("Edit rules.json")));
    auto* reload = new QPushButton(text(L10n::tr("Reload")));
    reload->setObjectName(QStringLiteral("reload"));
    // Kept for rebuildDurations, which starts the Tab order of the chips at this button.
    reload_ = reload;
    buttons->addWidget(add);
    buttons->addWidget(edit);
    buttons->addWidget(reload);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, [this] { openEditor(model_.newRule()); });
    // Ctrl+N adds a rule while the tab is shown (a shortcut of a hidden widget never fires).
    auto* newRule = new QShortcut(QKeySequence::New, this);
    // The window context lets the shortcut fire wherever the focus is in the window, not just on
    // this tab's own controls. It clicks the button, so key and mouse share one slot.
    newRule->setContext(Qt::WindowShortcut);
    add->setToolTip(newRule->key().toString(QKeySequence::NativeText));
    connect(newRule, &QShortcut::activated, add, &QPushButton::click);
    connect(edit, &QPushButton::clicked, this, [this] { model_.openRulesFile(); });
    // Nothing is redrawn here: the tab follows through the host's signals connected below.
    connect(reload, &QPushButton::clicked, this, [this] { host_.reload(); });

    auto* lower = new QHBoxLayout;
    // Stretches of 1 and 2 share the width as one third to two thirds, as far as the boxes'
    // minimum sizes allow.
    lower->addWidget(durationsBox(), 1);
    lower->addWidget(testerBox(), 2);
    layout->addLayout(lower);

    connect(&host_, &ModelSettingsHost::fileProblemsChanged, this, &RulesTab::showFileProblem);
    connect(&host_, &ModelSettingsHost::rulesChanged, this, &RulesTab::rebuildRules);
    connect(&host_, &ModelSettingsHost::catalogChanged, this, &RulesTab::rebuildRules);
    connect(&host_, &ModelSettingsHost::settingsChanged, this, &RulesTab::rebuildDurations);
    // The expiry labels follow the clock.
    auto* minute = new QTimer(this);
    // The whole list is rebuilt each 60,000 ms, so an expiry label can lag behind the clock by up
    // to a minute.
    connect(minute, &QTimer::timeout, this, &RulesTab::rebuildRules);
    minute->start(60'000);
    // The signals report later changes only, so the first state is drawn by hand.
    showFileProblem();
    rebuildRules();
    rebuildDurations();
}

// Without a problem the panel is hidden and the function returns before it reads the empty
// optional; the labels keep their old texts unseen until the next problem overwrites them.
void RulesTab::showFileProblem() {
    const auto& problem = host_.rulesProblem();
    fileProblem_->setVisible(problem.has_value());
    if (!problem) return;
    fileProblemTitle_->setText(text(L10n::tr("%@ does not read: the rules below stay in effect", {problem->name})));
    fileProblemText_->setText(
        text(problem->problem + "\n" + problem->consequence + "\n" + L10n::tr("File: %@", {problem->file.string()})));
}

// Draws every row anew, so the positions held by the row buttons match the model again after a
// move or a delete. The stretch goes in last each time, as it keeps a short list at the top
// instead of spreading its rows over the height.
void RulesTab::rebuildRules() {
    clearLayout(rulesLayout_);
    for (const auto& row : model_.rows()) rulesLayout_->addWidget(ruleRow(row));
    rulesLayout_->addStretch();
}

// Builds one row from the model's snapshot of a rule. The slots copy the position and the id
// instead of keeping the reference, since they run long after the loop that passed the row has
// moved on.
QWidget* RulesTab::ruleRow(const RulesTabModel::Row& row) {
    auto* widget = new QFrame;
    widget->setObjectName(QStringLiteral("ruleRow"));
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setAlignment(Qt::AlignTop);

    auto* enabled = new QCheckBox(widget);
    enabled->setAccessibleName(text(row.name));  // it switches the rule named beside it
    // Set before the connection below: otherwise building the row of an enabled rule would emit
    // toggled and write to the model, in the middle of a rebuild.
    enabled->setChecked(row.enabled);
    layout->addWidget(enabled, 0, Qt::AlignTop);
    connect(enabled, &QCheckBox::toggled, this,
            [this, position = row.position, id = row.id](bool on) { model_.setEnabled(position, id, on); });

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new QLabel(text(row.name));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    texts->addWidget(name);
    if (row.expiresAt) {
        // The label is worked out against the host's clock at the moment of drawing, red once
        // expired and orange before; it does not change until the row is built again.
        const auto expiry = RuleExpiryLabel::at(*row.expiresAt, host_.now());
        auto* label = caption(text(expiry.text), false, expiry.expired ? SettingsStyle::red : SettingsStyle::orange);
        label->setToolTip(text(expiry.tooltip));
        texts->addWidget(label);
    }
    auto* summary = caption(text(row.summary), true);
    // Shows at most two lines of the wrapped summary, with 2 pixels to spare: at a line spacing of
    // 15 the limit is 15 * 2 + 2 = 32 pixels, and further lines are cut off.
    summary->setMaximumHeight(summary->fontMetrics().lineSpacing() * 2 + 2);
    texts->addWidget(summary);
    for (const auto& problem : row.problems)
        texts->addWidget(caption(text(std::string(FormText::warning) + problem), false, SettingsStyle::orange));
    layout->addLayout(texts, 1);

    auto* up = iconButton("go-up", QStringLiteral("\u25B2"), text(L10n::tr("Move Up")), widget);
    up->setEnabled(row.canMoveUp);
    auto* down = iconButton("go-down", QStringLiteral("\u25BC"), text(L10n::tr("Move Down")), widget);
    down->setEnabled(row.canMoveDown);
    auto* edit = iconButton("document-edit", QStringLiteral("\u270E"), text(L10n::tr("Edit Rule")), widget);
    auto* remove = iconButton("edit-delete", QStringLiteral("\u2715"), text(L10n::tr("Delete Rule")), widget);
    // Screen readers hear which rule a button acts on.
    up->setAccessibleName(text(L10n::tr("%@: Move Up", {row.name})));
    down->setAccessibleName(text(L10n::tr("%@: Move Down", {row.name})));
    edit->setAccessibleName(text(L10n::tr("%@: Edit Rule", {row.name})));
    remove->setAccessibleName(text(L10n::tr("%@: Delete Rule", {row.name})));
    for (auto* button : {up, down, edit, remove}) layout->addWidget(button, 0, Qt::AlignTop);
    // Move and edit name the rule by its position alone, so they count on the list being rebuilt
    // after each change of order. The check box and Delete pass the id as well.
    const size_t position = row.position;
    connect(up, &QToolButton::clicked, this, [this, position] { model_.move(position, -1); });
    connect(down, &QToolButton::clicked, this, [this, position] { model_.move(position, +1); });
    connect(edit, &QToolButton::clicked, this, [this, position] {
        // The model may have no rule to give for this position; then no sheet opens.
        if (auto editing = model_.editRule(position)) openEditor(*editing);
    });
    connect(remove, &QToolButton::clicked, this, [this, position, id = row.id] { model_.remove(position, id); });
    return widget;
}

// Makes the fixed part of the box: the caption at index 0 and the button row after it. The chips
// come later from rebuildDurations, which also enables or disables the two buttons and so needs
// them as members.
QGroupBox* RulesTab::durationsBox() {
    auto* box = new QGroupBox(text(L10n::tr("How long the picker can remember a choice")));
    durationsLayout_ = new QVBoxLayout(box);
    durationsLayout_->setSpacing(6);
    durationsLayout_->addWidget(caption(
        text(L10n::tr("Offered in the picker after \u201CAlways\u201D (Ctrl+D cycles). A temporary rule is removed "
                      "once it expires."))));
    auto* buttons = new QHBoxLayout;
    addDuration_ = new QPushButton(text(L10n::tr("Add Duration")));
    restoreDurations_ = new QPushButton(text(L10n::tr("Restore Defaults")));
    buttons->addWidget(addDuration_);
    buttons->addWidget(restoreDurations_);
    buttons->addStretch();
    durationsLayout_->addLayout(buttons);
    // Both buttons only change the model; the chips are redrawn when the host emits
    // settingsChanged.
    connect(addDuration_, &QPushButton::clicked, this, [this] { durations_.add(); });
    connect(restoreDurations_, &QPushButton::clicked, this, [this] { durations_.restoreDefaults(); });
    return box;
}

void RulesTab::rebuildDurations() {
    // The rebuild may be running inside a signal of one of these very chips, for example its
    // remove button. Deleting later keeps the sender alive until its signal has returned.
    if (chips_) chips_->deleteLater();
    chips_ = new QWidget;
    auto* flow = new FlowLayout(6, chips_);
    const auto& list = durations_.durations();
    std::vector<QWidget*> controls;
    // The index i is what ties a chip to its duration: the slots below capture it by value, and it
    // holds good until the list changes and the chips are made anew.
    for (size_t i = 0; i < list.size(); ++i) {
        auto* chip = new QFrame;
        chip->setObjectName(QStringLiteral("chip"));
        chip->setStyleSheet(QStringLiteral("QFrame#chip { background: rgba(128,128,128,26); border-radius: 6px; }"));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(6, 3, 6, 3);
        row->setSpacing(4);
        auto* title = new QLabel(text(list[i].title()));
        auto* count = new QSpinBox;
        // The range must come before the value: a new spin box spans 0 to 99 and would cut a count
        // of 120 down to 99. Both come before the connection, so filling the box does not write
        // back to the model.
        count->setRange(int(RememberDurationsEditor::minCount), int(RememberDurationsEditor::maxCount));
        count->setValue(int(list[i].count));
        count->setAccessibleName(text(L10n::tr("%@: how many", {list[i].title()})));
        auto* unit = new QComboBox;
        unit->setAccessibleName(text(L10n::tr("%@: unit", {list[i].title()})));
        for (auto u : RememberDuration::allUnits) unit->addItem(text(RememberDurationsEditor::unitTitle(u)));
        // The unit's enum value serves as the index of its item, and the slot below turns the
        // index back through allUnits. This holds only while allUnits lists the units in the order
        // of their enum values.
        unit->setCurrentIndex(static_cast<int>(list[i].unit));
        auto* remove = iconButton("list-remove", QStringLiteral("\u2212"),
                                  text(L10n::tr("%@: remove this duration", {list[i].title()})), chip);
        controls.insert(controls.end(), {count, unit, remove});
        row->addWidget(title);
        row->addWidget(count);
        row->addWidget(unit);
        row->addWidget(remove);
        flow->addWidget(chip);
        connect(count, &QSpinBox::valueChanged, this, [this, i](int value) { durations_.setCount(i, value); });
        // The activated signal comes from the user's choice alone, not from setCurrentIndex.
        connect(unit, &QComboBox::activated, this, [this, i](int index) {
            durations_.setUnit(i, RememberDuration::allUnits[static_cast<size_t>(index)]);
        });
        connect(remove, &QToolButton::clicked, this, [this, i] { durations_.remove(i); });
    }
    // Index 1 is the place between the caption and the buttons. A former chips widget still
    // waiting to be deleted moves down by one and leaves the layout when it goes.
    durationsLayout_->insertWidget(1, chips_);
    // Made after the rest of the tab, the chips would come last for Tab: they follow the
    // buttons above them, before Add Duration.
    QWidget* previous = reload_;
    // Links the controls in pairs: with two chips the order is Reload, then count, unit and remove
    // of the first, then the same three of the second. This has to follow insertWidget, because
    // setTabOrder links only widgets of the same window and the chips had no parent before.
    for (QWidget* control : controls) {
        QWidget::setTabOrder(previous, control);
        previous = control;
    }
    addDuration_->setEnabled(durations_.canAdd());
    restoreDurations_->setEnabled(durations_.canRestore());
}

QGroupBox* RulesTab::testerBox() {
    auto* box = new QGroupBox(text(L10n::tr("Rule tester (nothing is opened)")));
    auto* layout = new QVBoxLayout(box);
    auto* row = new QHBoxLayout;
    // Each field is named for what it takes: the box's title would name all three alike.
    testURL_ = new QLineEdit;
    testURL_->setPlaceholderText(QStringLiteral("https://\u2026"));
    testURL_->setAccessibleName(text(L10n::tr("Link to test")));
    testSource_ = new QLineEdit;
    const QString source = text(L10n::tr("source program's desktop id (optional)"));
    testSource_->setPlaceholderText(source);
    testSource_->setAccessibleName(source);
    // As wide as its hint, which is all it says.
    testSource_->setFixedWidth(testSource_->fontMetrics().horizontalAdvance(source) + 16);
    auto* test = new QPushButton(text(L10n::tr("Test")));
    row->addWidget(testURL_, 1);
    row->addWidget(testSource_);
    row->addWidget(test);
    layout->addLayout(row);
    testWindow_ = new QLineEdit;
    testWindow_->setPlaceholderText(
        text(L10n::tr("window title it was clicked in (optional), e.g. #general | Acme - Discord")));
    testWindow_->setAccessibleName(text(L10n::tr("window title it was clicked in (optional)")));
    layout->addWidget(testWindow_);
    // The window's own text colour is passed in because caption would otherwise use the fainter
    // secondary colour, and this is the result the user came for.
    testOutput_ = caption(QString(), true, palette().color(QPalette::WindowText));
    testOutput_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(testOutput_);
    layout->addStretch();
    connect(test, &QPushButton::clicked, this, &RulesTab::runTest);
    return box;
}

// Starts a test run and shows its result when the host answers. If the tester starts no run, its
// output is shown at once and the host is not asked. Otherwise the answer comes back with the
// run's generation, by which finish tells whether it still counts; an answer to an earlier run
// need not replace the output of a newer one.
void RulesTab::runTest() {
    auto showOutput = [this] {
        QStringList lines;
        for (const auto& line : tester_.output()) lines << text(line);
        testOutput_->setText(lines.join(QLatin1Char('\n')));
    };
    auto run = tester_.start(testURL_->text().toStdString(), testSource_->text().toStdString(),
                             testWindow_->text().toStdString(), host_.now());
    if (!run) {
        showOutput();
        return;
    }
    // The answer may come after the tab is gone. The guard is tested first, since showOutput holds
    // a plain pointer to the tab and must not run without it.
    QPointer<RulesTab> self(this);
    host_.testLink(run->request, [self, generation = run->generation, showOutput](Decision decision) {
        if (!self) return;
        if (self->tester_.finish(generation, decision, self->host_.catalog())) showOutput();
    });
}

QString RulesTab::testOutput() const { return testOutput_->text(); }

// Asks the model for a pending request; without one nothing opens, so this may be called on every
// show of the window.
void RulesTab::takeRuleToEdit() {
    if (auto editing = model_.takeRuleToEdit()) openEditor(*editing);
}

// Closes the sheet opened before and shows a new one without waiting for it: show returns at once,
// and a saved draft arrives later through the callback. The callback keeps its own copy of the
// editing, so the draft goes back with the details it was opened with, even after the caller's
// object is gone. The sheet is held by a QPointer, which turns null by itself when the sheet is
// deleted.
void RulesTab::openEditor(const RulesTabModel::Editing& editing) {
    if (editor_) editor_->close();
    editor_ = new RuleEditorSheet(
        host_, editing.title, editing.draft, [this, editing](const RuleDraft& draft) { model_.save(editing, draft); },
        this);
    editor_->show();
    editor_->raise();
    editor_->activateWindow();
}

}  // namespace qg
