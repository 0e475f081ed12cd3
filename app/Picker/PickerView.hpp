#pragma once

#include "Picker/PickerState.hpp"
#include "SiteInfo/SiteInfoModel.hpp"
#include "app/Picker/PickerMetrics.hpp"

#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <optional>

class QGridLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace qg {

class OpenWindowsOverlay;
class PickerColumn;

// The content of the picker panel: header, link, options, browser list, shortcut help and
// footer in one column, with the open-windows panel beside it while that panel is shown.
// Observes its state through `onChange` and refreshes on the next turn of the event loop.
class PickerView : public QWidget {
  public:
    using Choose = std::function<void(int rowID, bool makeRule, bool privateMode)>;

    PickerView(PickerState& state, bool large, double maxListHeight, Choose onChoose, QWidget* parent = nullptr);

    // Rebuilds the sections from the state now.
    void refresh();
    // The column's width: its width for the column count, narrowed with the open-windows
    // panel's to the most width the picker may take.
    double columnWidth() const;
    double listHeight() const;
    // The most width and height the whole picker may take (the screen's size less its
    // margins), at once; 0: no limit. The browser list gives up height first.
    void setMaxSize(double width, double height);
    double pickerHeight() const { return pickerHeight_; }
    bool large() const { return large_; }
    QLineEdit* urlField() const { return urlField_; }
    // The row widget at a visible position, for scrolling and tests.
    QWidget* rowWidget(int position) const;

    // Called by the column when its laid-out height changes.
    void columnMeasured(double height);

  private:
    // A text field being edited while the sections are rebuilt, with its caret and selection.
    struct Editing {
        QLineEdit* field;
        int cursor, selectionStart, selectionLength;
    };

    PickerMetrics::Widths widths() const;
    void scheduleRefresh();
    // The steps of a refresh.
    std::optional<Editing> setFieldsAside();
    QWidget* sectionsColumn(int inner);
    int fittedHeight(QWidget* sections, int inner);
    void scrollColumn(QWidget* sections, int inner, int room);
    void scrollToSelection();
    void resumeEditing(const Editing& editing);
    // The text looked up, its modifier keys named for the platform.
    QString keysNamed(const char* text) const;
    QWidget* header();
    QWidget* linkSection();
    QWidget* safetyWarning();
    QWidget* siteInfoSection();
    QHBoxLayout* siteInfoTitle(const SiteInfoModel* model);
    QHBoxLayout* popularityRow(const SiteInfoLine& popularity);
    QWidget* siteInfoBlock(const char* title, const SiteInfoModel::Phase& phase, const char* name);
    QGridLayout* siteInfoLines(const SiteInfoModel::Lines& lines);
    QWidget* optionsSection();
    QGridLayout* optionsGrid(PickerState::RememberChoice current);
    QWidget* openInChoice();
    QLayout* rememberChips(PickerState::RememberChoice current);
    QWidget* durationChips();
    void addRememberSummary(QVBoxLayout* stack);
    QWidget* requestNote(int inner);
    QWidget* browserSection();
    QWidget* footer();
    QWidget* rowView(const PickerRow& row, int position);
    // Shows, refreshes or removes the open-windows panel after the state.
    void refreshWindowsPanel();

    PickerState& state_;
    bool large_;
    double maxListHeight_;
    double maxWidth_ = 0;
    double maxHeight_ = 0;
    Choose onChoose_;
    double pickerHeight_ = 0;
    bool refreshPending_ = false;
    bool shown_ = false;
    int lastSelected_ = 0;

    PickerColumn* column_ = nullptr;
    QWidget* windowsPanel_ = nullptr;
    OpenWindowsOverlay* overlay_ = nullptr;
    const OpenWindowsModel* overlayModel_ = nullptr;
    QPointer<QWidget> sections_;
    QLineEdit* urlField_ = nullptr;
    // The fields of the "Pattern" and "Window" choices, made when first shown.
    QLineEdit* patternField();
    QLineEdit* windowField();
    QLineEdit* regexField(const std::string& placeholder, std::function<void(const std::string&)> edited);
    QLineEdit* patternField_ = nullptr;
    QLineEdit* windowField_ = nullptr;
    std::vector<QWidget*> rowWidgets_;
    QPointer<QScrollArea> list_;
};

}  // namespace qg
