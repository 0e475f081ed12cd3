/*
 * Shows failures and questions as message boxes above other windows. Each box lives on the stack
 * and runs in exec(), so a call returns only when the user has closed it.
 */
#include "Shell/Alerts.hpp"

#include "App/L10n.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace qg {

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

// Called before exec() because raising and activating need a window that is already shown.
void toFront(QMessageBox& box) {
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.show();
    box.raise();
    box.activateWindow();
}

}  // namespace

void Alerts::showFailure(const std::string& message, const std::string& detail) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("QuillGate"), text(message), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);  // the message may quote a link, which is never markup
    box.setInformativeText(text(detail));
    toFront(box);
    box.exec();
}

bool Alerts::confirm(const Question& question) {
    QMessageBox box(question.warning ? QMessageBox::Warning : QMessageBox::Question, QStringLiteral("QuillGate"),
                    text(question.message));
    box.setInformativeText(text(question.informative));
    QPushButton* action = box.addButton(text(question.action), question.destructive ? QMessageBox::DestructiveRole
                                                                                    : QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(text(L10n::tr("Cancel")), QMessageBox::RejectRole);
    // Enter carries the action out, while Escape or closing the box counts as Cancel. The result
    // is true only if the action button itself was clicked.
    box.setDefaultButton(action);
    box.setEscapeButton(cancel);
    toFront(box);
    box.exec();
    return box.clickedButton() == action;
}

}  // namespace qg
