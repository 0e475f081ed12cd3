#include "app/Platform/SystemClipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <array>

namespace qg {

namespace {
// Targets of the X11 selection protocol itself, which every owner offers besides its
// content (xclip offers TARGETS and UTF8_STRING for a copied line); they say nothing
// about the content.
constexpr std::array<std::string_view, 7> protocolTargets{
    "TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION", "INSERT_PROPERTY"};
}  // namespace

SystemClipboard::SystemClipboard(QObject* parent) : QObject(parent) {
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode != QClipboard::Clipboard) return;
        ++count_;
        Q_EMIT changed();
    });
}

std::vector<std::string> SystemClipboard::types() {
    std::vector<std::string> result;
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard))
        for (const QString& format : data->formats()) {
            std::string type = format.toStdString();
            if (std::find(protocolTargets.begin(), protocolTargets.end(), type) == protocolTargets.end())
                result.push_back(std::move(type));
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
    const int64_t before = count_;
    QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
    if (count_ == before) {
        ++count_;
        Q_EMIT changed();
    }
    return count_;
}

}  // namespace qg
