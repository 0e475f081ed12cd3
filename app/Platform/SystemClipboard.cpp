#include "app/Platform/SystemClipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>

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

std::optional<std::string> SystemClipboard::read(const std::string& type) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    const QString format = QString::fromStdString(type);
    if (!data || !data->hasFormat(format)) return std::nullopt;
    return data->data(format).toStdString();
}

int64_t SystemClipboard::write(const std::vector<ClipboardFlavour>& flavours) {
    // The text types Qt offers text under by itself (on X11; on Wayland it adds
    // "text/plain;charset=utf-8"). Any other form the copy had is offered as written, so
    // a reader that asks for "text/plain;charset=utf-8" on X11 still finds it.
    static const std::vector<std::string_view> textTypes{"text/plain", "UTF8_STRING", "STRING", "TEXT"};
    const HeldContent content(flavours, textTypes);
    auto* data = new QMimeData;
    if (content.text()) data->setText(QString::fromStdString(*content.text()));
    for (const std::string& type : content.types())
        if (std::find(textTypes.begin(), textTypes.end(), type) == textTypes.end())
            data->setData(QString::fromStdString(type), QByteArray::fromStdString(*content.bytes(type)));
    // Qt reports our own write synchronously; the count after it is the write's.
    const int64_t before = changeCount();
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    return countedWrite(before);
}

}  // namespace qg
