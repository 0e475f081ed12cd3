#include "app/Platform/SystemClipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace qg {

SystemClipboard::SystemClipboard(QObject* parent) : WatchedClipboard(parent) {
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard) countChange();
    });
}

std::vector<std::string> SystemClipboard::types() {
    std::vector<std::string> result;
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard))
        for (const QString& format : data->formats()) {
            std::string type = format.toStdString();
            if (!isProtocolTarget(type)) result.push_back(std::move(type));
        }
    return result;
}

std::optional<std::string> SystemClipboard::readString() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

int64_t SystemClipboard::writeString(const std::string& text) {
    // Qt reports our own write synchronously; the count after it is the write's.
    const int64_t before = changeCount();
    QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
    return countedWrite(before);
}

}  // namespace qg
