#include "app/Interfaces/ImportDialogs.hpp"

#include "Support/L10n.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qg {

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

void toFront(QWidget& window) {
    window.setWindowFlag(Qt::WindowStaysOnTopHint);
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace

bool ImportDialogs::offer(const std::string& message, const std::string& informative, const std::string& accept,
                          const std::string& dismiss) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("QuillGate"), text(message));
    box.setInformativeText(text(informative));
    QPushButton* yes = box.addButton(text(accept), QMessageBox::AcceptRole);
    QPushButton* no = box.addButton(text(dismiss), QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    toFront(box);
    box.exec();
    return box.clickedButton() == yes;
}

ImportDialogs::FailureAnswer ImportDialogs::failure(const std::string& message, const std::string& informative) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("QuillGate"), text(message));
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(text(informative));
    QPushButton* choose = box.addButton(text(L10n::tr("Choose File…")), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(text(L10n::tr("Cancel")), QMessageBox::RejectRole);
    box.setDefaultButton(choose);
    box.setEscapeButton(cancel);
    toFront(box);
    box.exec();
    return box.clickedButton() == choose ? FailureAnswer::chooseFile : FailureAnswer::cancel;
}

std::optional<std::filesystem::path> ImportDialogs::chooseFile(const std::string& prompt, const std::string& note,
                                                               const std::filesystem::path& folder) {
    QFileDialog dialog(nullptr, text(prompt), QString::fromStdString(folder.string()));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);  // the same panel on every desktop
    // Qt's own panel lays itself out in a grid: the note goes below everything in it.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()); grid && !note.empty()) {
        auto* line = new QLabel(text(note), &dialog);
        line->setObjectName(QStringLiteral("chooserNote"));
        line->setWordWrap(true);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(line, grid->rowCount(), 0, 1, grid->columnCount());
    }
    dialog.setLabelText(QFileDialog::Accept, text(L10n::tr("Open")));
    toFront(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

bool ImportDialogs::preview(const std::string& message, const std::string& informative, const std::string& lines,
                            bool canApply) {
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("QuillGate"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* title = new QLabel(text(message));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto* info = new QLabel(text(informative));
    info->setWordWrap(true);
    layout->addWidget(info);
    auto* list = new QPlainTextEdit(text(lines));
    list->setObjectName(QStringLiteral("importPreview"));
    list->setAccessibleName(text(L10n::tr("What the import brings over")));
    list->setReadOnly(true);
    list->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    list->setFixedSize(520, 260);
    list->setFont(QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont));
    list->document()->setDocumentMargin(4);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox;
    QPushButton* apply;
    if (canApply) {
        apply = buttons->addButton(text(L10n::tr("Import")), QDialogButtonBox::AcceptRole);
        buttons->addButton(text(L10n::tr("Cancel")), QDialogButtonBox::RejectRole);
    } else {
        apply = buttons->addButton(QDialogButtonBox::Ok);
    }
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Only once in the dialog: before, the button box is a window of its own to Qt, and
    // the dialog would not keep the button as its default once the focus leaves it.
    apply->setDefault(true);
    apply->setFocus();
    toFront(dialog);
    return dialog.exec() == QDialog::Accepted && canApply;
}

void ImportDialogs::showResult(const std::string& message, const std::string& informative) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("QuillGate"), text(message));
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(text(informative));
    // The names of what was switched off can be copied.
    for (auto* label : box.findChildren<QLabel*>())
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    toFront(box);
    box.exec();
}

}  // namespace qg
