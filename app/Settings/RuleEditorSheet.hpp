#pragma once

#include "SettingsPanes/RuleEditorModel.hpp"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QFormLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace qg {

// The rule editor sheet over its view model: every control writes into the draft and
// the sheet is drawn again from the model; Save closes it only when the draft is taken.
class RuleEditorSheet : public QDialog {
    Q_OBJECT
  public:
    RuleEditorSheet(const SettingsHost& host, const std::string& title, RuleDraft draft,
                    std::function<void(const RuleDraft&)> save, QWidget* parent);

    RuleEditorModel& model() { return model_; }
    // Presses Save.
    void save();
    // Escape and the window's close button: a draft with changes is dropped only once the
    // user says so; Cancel drops it at once.
    void reject() override;
    // Asks whether to drop the changes; true to drop them. Replaceable by tests.
    std::function<bool()> confirmDiscard;

  private:
    // The sheet's parts from top to bottom; each section connects its controls.
    QLabel* heading();
    QVBoxLayout* scrollingForm(QVBoxLayout* outer);
    QFormLayout* nameRows();
    QWidget* whenSection();
    QWidget* thenSection();
    void addRewriteRows();
    QWidget* optionsSection();
    QWidget* durationSection();
    QWidget* tryItSection();
    QLabel* errorLine();
    QHBoxLayout* buttonRow();
    bool askToDiscard();
    // A control's slot: the change writes into the draft, then the sheet follows the model.
    template <class Change>
    auto edited(Change change);
    void refresh();

    RuleEditorModel model_;
    RuleDraft initial_;  // the draft as the sheet opened
    QLineEdit* name_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    QFormLayout* when_ = nullptr;
    QComboBox* kind_ = nullptr;
    QLineEdit* value_ = nullptr;
    QPlainTextEdit* advanced_ = nullptr;
    QLineEdit* app_ = nullptr;
    QLabel* help_ = nullptr;
    QLabel* windowsNote_ = nullptr;  // only where the session does not tell windows
    QFormLayout* then_ = nullptr;
    QComboBox* action_ = nullptr;
    QComboBox* browser_ = nullptr;
    QCheckBox* private_ = nullptr;
    QLineEdit* bundle_ = nullptr;
    QComboBox* rewriteKind_ = nullptr;
    QLineEdit* host_ = nullptr;
    QLineEdit* pattern_ = nullptr;
    QLineEdit* replacement_ = nullptr;
    QLineEdit* prefix_ = nullptr;
    QLabel* rewriteNote_ = nullptr;
    QLineEdit* rewriteSample_ = nullptr;
    QLabel* preview_ = nullptr;
    QWidget* options_ = nullptr;
    QFormLayout* optionsForm_ = nullptr;
    QComboBox* newWindow_ = nullptr;
    QComboBox* background_ = nullptr;
    QCheckBox* temporary_ = nullptr;
    QFormLayout* duration_ = nullptr;
    QDateTimeEdit* expires_ = nullptr;
    QFormLayout* tryIt_ = nullptr;
    QLineEdit* sample_ = nullptr;
    QLineEdit* sampleApp_ = nullptr;
    QLineEdit* sampleWindow_ = nullptr;
    QLabel* verdict_ = nullptr;
    QLabel* error_ = nullptr;
};

}  // namespace qg
