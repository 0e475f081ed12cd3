#include "app/Interfaces/Alerts.hpp"

#include "Support/L10n.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

namespace qg {

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

void toFront(QMessageBox& box) {
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.show();
    box.raise();
    box.activateWindow();
}

}  // namespace

void Alerts::showFailure(const std::string& message, const std::string& detail, std::optional<Offer> offer) {
    // Not modal: the caller goes on at once, so the links handed over after a failed
    // one are routed while the alert stays up.
    if (!failureBox_) {
        failures_.clear();
        offers_.clear();
        failureBox_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("QuillGate"), QString(), QMessageBox::Ok);
        failureBox_->setAttribute(Qt::WA_DeleteOnClose);
        failureBox_->setTextFormat(Qt::PlainText);  // the message may quote a link, which is never markup
        failureBox_->setModal(false);
        // Escape, the window's close button and the application's quit close it, also
        // when an offer is a second button (a box without an escape button refuses to close).
        failureBox_->setEscapeButton(QMessageBox::Ok);
    }
    failures_.emplace_back(message, detail);
    if (offer) {
        if (offers_.empty()) {
            QPushButton* button = failureBox_->addButton(text(offer->action), QMessageBox::AcceptRole);
            failureBox_->setDefaultButton(button);
            QObject::connect(button, &QPushButton::clicked, failureBox_, [this] {
                auto offers = std::move(offers_);
                offers_.clear();
                for (const auto& each : offers) each.run();
            });
        }
        offers_.push_back(std::move(*offer));
    }
    if (failures_.size() == 1) {
        failureBox_->setText(text(message));
        failureBox_->setInformativeText(text(detail));
    } else {
        // The latest ones, each with its detail, newest last.
        constexpr size_t shown = 8;
        std::string list;
        const size_t from = failures_.size() > shown ? failures_.size() - shown : 0;
        for (size_t i = from; i < failures_.size(); ++i) {
            if (!list.empty()) list += "\n\n";
            list += failures_[i].first + "\n" + failures_[i].second;
        }
        // All in the plain-text message: the details quote links too.
        failureBox_->setText(
            text(L10n::tr("%lld things did not work:", {static_cast<long long>(failures_.size())}) + "\n\n" + list));
        failureBox_->setInformativeText(QString());
        failureBox_->adjustSize();
    }
    toFront(*failureBox_);
}

bool Alerts::confirm(const Question& question) {
    QMessageBox box(question.warning ? QMessageBox::Warning : QMessageBox::Question, QStringLiteral("QuillGate"),
                    text(question.message));
    box.setInformativeText(text(question.informative));
    QPushButton* action = box.addButton(text(question.action),
                                        question.destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(text(L10n::tr("Cancel")), QMessageBox::RejectRole);
    box.setDefaultButton(action);
    box.setEscapeButton(cancel);
    toFront(box);
    box.exec();
    return box.clickedButton() == action;
}

Alerts::Answer Alerts::ask(const Question& question, const std::string& dismiss, const std::string& checkBox) {
    QMessageBox box(question.warning ? QMessageBox::Warning : QMessageBox::Question, QStringLiteral("QuillGate"),
                    text(question.message));
    box.setInformativeText(text(question.informative));
    QPushButton* action = box.addButton(text(question.action), QMessageBox::AcceptRole);
    QPushButton* later = box.addButton(text(dismiss), QMessageBox::RejectRole);
    box.setDefaultButton(action);
    box.setEscapeButton(later);
    auto* check = new QCheckBox(text(checkBox));
    box.setCheckBox(check);
    toFront(box);
    box.exec();
    return {box.clickedButton() == action, check->isChecked()};
}

}  // namespace qg
