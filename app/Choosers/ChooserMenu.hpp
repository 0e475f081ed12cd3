#pragma once

#include <QIcon>
#include <QMenu>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace qg {

// What a chooser's menu shows: a header, rows with their number keys and their
// remembering alternates (shown while Ctrl is held), a copy item and a hint.
struct ChooserMenuContent {
    struct Row {
        QString title;
        QString detail;  // shown after the title and as its tooltip; may be empty
        std::optional<char> key;
        std::optional<QString> alternate;
        QIcon icon;
    };
    QString header;
    std::vector<Row> rows;
    std::vector<size_t> separatorsBefore;  // rows that a separator precedes
    QString copyTitle;
    std::optional<QString> hint;
    std::optional<size_t> suggested;  // placed under the pointer
};

// The user's answer: a row, remembered or not; the copy item; or none (the menu was
// closed without a choice).
struct ChooserMenuAnswers {
    std::function<void(size_t row, bool remember)> pick;
    std::function<void()> copy;
    std::function<void()> dismissed;
};

// Shows a chooser's menu and calls exactly one answer.
using ChooserMenuPresenter = std::function<void(const ChooserMenuContent&, ChooserMenuAnswers)>;

// The menu at the pointer: keys 1 to 9 pick their rows, with Ctrl their alternates;
// "c" copies; while Ctrl is held the rows read as their alternates. Deletes itself
// once hidden; a menu that goes without an answer calls `dismissed` then.
class ChooserMenu : public QMenu {
  public:
    ChooserMenu(const ChooserMenuContent& content, ChooserMenuAnswers answers);
    ~ChooserMenu() override;
    // Pops a new menu up at the pointer, the suggested row under it.
    static void present(const ChooserMenuContent& content, ChooserMenuAnswers answers);

    bool remembering() const { return remembering_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void setRemembering(bool on);
    void choose(size_t row, bool remember);

    ChooserMenuContent content_;
    ChooserMenuAnswers answers_;
    std::vector<QAction*> rows_;
    bool remembering_ = false;
    bool answered_ = false;
};

}  // namespace qg
