#pragma once

#include "SettingsPanes/RememberDurationsEditor.hpp"
#include "SettingsPanes/RuleTester.hpp"
#include "SettingsPanes/RulesTabModel.hpp"
#include "app/Settings/ModelSettingsHost.hpp"
#include "app/Settings/RuleEditorSheet.hpp"

#include <QPointer>
#include <QWidget>

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace qg {

// The Rules tab: the rule list, the buttons to add rules, open rules.json and reload,
// the remember durations and the rule tester.
class RulesTab : public QWidget {
    Q_OBJECT
  public:
    explicit RulesTab(ModelSettingsHost& host, QWidget* parent = nullptr);

    // Opens the rule the model asks for in the editor (and clears the request).
    void takeRuleToEdit();
    void openEditor(const RulesTabModel::Editing& editing);
    // The open editor sheet, if any.
    RuleEditorSheet* editor() const { return editor_; }
    void runTest();
    QString testOutput() const;

  private:
    void showFileProblem();
    void rebuildRules();
    void rebuildDurations();
    QWidget* ruleRow(const RulesTabModel::Row& row);
    QGroupBox* durationsBox();
    QGroupBox* testerBox();

    ModelSettingsHost& host_;
    RulesTabModel model_;
    RememberDurationsEditor durations_;
    RuleTester tester_;
    QFrame* fileProblem_ = nullptr;
    QLabel* fileProblemTitle_ = nullptr;
    QLabel* fileProblemText_ = nullptr;
    QVBoxLayout* rulesLayout_ = nullptr;
    QWidget* chips_ = nullptr;
    QWidget* reload_ = nullptr;
    QVBoxLayout* durationsLayout_ = nullptr;
    QPushButton* addDuration_ = nullptr;
    QPushButton* restoreDurations_ = nullptr;
    QLineEdit* testURL_ = nullptr;
    QLineEdit* testSource_ = nullptr;
    QLineEdit* testWindow_ = nullptr;
    QLabel* testOutput_ = nullptr;
    QPointer<RuleEditorSheet> editor_;
};

}  // namespace qg
