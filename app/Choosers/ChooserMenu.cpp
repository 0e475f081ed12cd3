/*
 * Builds a popup menu from a chooser's content and reports one outcome through the answer
 * callbacks. Mouse and menu activation arrive through the actions' triggered signals, number keys
 * and "c" through keyPressEvent; all of them set `answered_`, so a second route does nothing.
 * Holding Ctrl swaps the row texts for their alternates. Hiding schedules deletion, and the
 * destructor reports a dismissal if no answer was given.
 */
#include "app/Choosers/ChooserMenu.hpp"

#include "Model/KeyNames.hpp"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>

namespace qg {

namespace {

QString rowText(const ChooserMenuContent::Row& row, bool alternate) {
    QString text = alternate && row.alternate ? *row.alternate : row.title;
    if (!alternate && !row.detail.isEmpty()) text += QStringLiteral("  ") + row.detail;
    // Menus read "&" as a mnemonic mark.
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // QMenu shows what follows a tab in its shortcut column. A row "A & B" with key 3 becomes "A
    // && B", a tab and "3"; its alternate shows the key combined with the modifier instead.
    if (row.key) {
        const std::string key(1, *row.key);
        text +=
            QLatin1Char('\t') + QString::fromStdString(alternate && row.alternate ? KeyNames::written("⌘" + key) : key);
    }
    return text;
}

}  // namespace

ChooserMenu::ChooserMenu(const ChooserMenuContent& content, ChooserMenuAnswers answers)
    : content_(content), answers_(std::move(answers)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setToolTipsVisible(true);
    QAction* header = addAction(QString(content_.header).replace(QLatin1Char('&'), QStringLiteral("&&")));
    header->setEnabled(false);
    for (size_t i = 0; i < content_.rows.size(); ++i) {
        if (std::find(content_.separatorsBefore.begin(), content_.separatorsBefore.end(), i) !=
            content_.separatorsBefore.end())
            addSeparator();
        const auto& row = content_.rows[i];
        QAction* action = addAction(row.icon, rowText(row, false));
        if (!row.detail.isEmpty()) action->setToolTip(row.detail);
        // The live keyboard state is asked as well, because `remembering_` only follows key events
        // that reached this menu.
        connect(action, &QAction::triggered, this, [this, i] {
            choose(i, remembering_ || (QApplication::queryKeyboardModifiers() & Qt::ControlModifier));
        });
        // Header, separators and copy item stay out of `rows_`, so an index means the same row
        // here, in `content_.rows` and in the pick answer.
        rows_.push_back(action);
    }
    addSeparator();
    QAction* copy =
        addAction(QString(content_.copyTitle).replace(QLatin1Char('&'), QStringLiteral("&&")) + QStringLiteral("\tc"));
    connect(copy, &QAction::triggered, this, [this] {
        if (answered_) return;
        answered_ = true;
        if (answers_.copy) answers_.copy();
    });
    if (content_.hint) addAction(*content_.hint)->setEnabled(false);
}

ChooserMenu::~ChooserMenu() {
    // A row or the copy item triggers while the menu hides, before it is deleted.
    if (!answered_ && answers_.dismissed) answers_.dismissed();
}

void ChooserMenu::present(const ChooserMenuContent& content, ChooserMenuAnswers answers) {
    auto* menu = new ChooserMenu(content, std::move(answers));
    // A suggestion beyond the last row is ignored, and the menu then opens with its corner at the
    // pointer.
    QAction* at =
        content.suggested && *content.suggested < menu->rows_.size() ? menu->rows_[*content.suggested] : nullptr;
    menu->popup(QCursor::pos(), at);
    menu->activateWindow();
}

void ChooserMenu::showEvent(QShowEvent* event) {
    QMenu::showEvent(event);
    // Ctrl may already be down when the menu opens, in which case no key press would arrive to
    // switch the texts.
    setRemembering(QApplication::queryKeyboardModifiers() & Qt::ControlModifier);
}

void ChooserMenu::hideEvent(QHideEvent* event) {
    QMenu::hideEvent(event);
    // Escape or a click elsewhere only hides a menu: it is done all the same.
    deleteLater();
}

void ChooserMenu::setRemembering(bool on) {
    if (remembering_ == on) return;
    remembering_ = on;
    for (size_t i = 0; i < rows_.size(); ++i)
        if (content_.rows[i].alternate) rows_[i]->setText(rowText(content_.rows[i], on));
}

void ChooserMenu::choose(size_t row, bool remember) {
    if (answered_) return;
    // Set before close(), so that the destructor does not also report a dismissal.
    answered_ = true;
    // Remembering counts only for a row that has an alternate; Ctrl on any other row is a plain
    // pick.
    const bool alternate = remember && content_.rows[row].alternate.has_value();
    close();
    if (answers_.pick) answers_.pick(row, alternate);
}

void ChooserMenu::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Control) {
        setRemembering(true);
        return;
    }
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (event->key() >= Qt::Key_1 && event->key() <= Qt::Key_9) {
        const char key = static_cast<char>('1' + (event->key() - Qt::Key_1));
        for (size_t i = 0; i < content_.rows.size(); ++i)
            if (content_.rows[i].key == key) {
                choose(i, ctrl);
                return;
            }
        // A digit without a matching row is swallowed here and does not reach QMenu's own key
        // handling.
        return;
    }
    if (event->key() == Qt::Key_C && !ctrl) {
        if (!answered_) {
            answered_ = true;
            close();
            if (answers_.copy) answers_.copy();
        }
        return;
    }
    QMenu::keyPressEvent(event);
}

void ChooserMenu::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Control) {
        setRemembering(false);
        return;
    }
    QMenu::keyReleaseEvent(event);
}

}  // namespace qg
