#include "app/Platform/InterfaceFlags.hpp"

#include "Support/AtomicFile.hpp"

#include <QFileInfo>
#include <QSettings>

namespace qg {

InterfaceFlags::InterfaceFlags(const QString& file)
    : settings_(file.isEmpty()
                    ? std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "quillgate", "quillgate")
                    : std::make_unique<QSettings>(file, QSettings::IniFormat)) {
    // Before QSettings makes the folder with the usual permissions; the file is made private
    // here when an earlier version left it readable, and after each write (QSettings
    // writes a new file each time).
    const QFileInfo info(settings_->fileName());
    try {
        AtomicFile::createFolder(info.absolutePath().toStdString());
    } catch (const FileError&) {}  // QSettings reports what it cannot write
    AtomicFile::makePrivate(info.absoluteFilePath().toStdString());
}

void InterfaceFlags::save() {
    settings_->sync();
    AtomicFile::makePrivate(settings_->fileName().toStdString());
}

InterfaceFlags::~InterfaceFlags() = default;

bool InterfaceFlags::boolValue(const QString& key) const { return settings_->value(key, false).toBool(); }

void InterfaceFlags::setBool(const QString& key, bool value) {
    settings_->setValue(key, value);
    save();
}

std::optional<Timestamp> InterfaceFlags::date(const QString& key) const {
    bool ok = false;
    double seconds = settings_->value(key).toDouble(&ok);
    if (!ok) return std::nullopt;
    return Time::fromReferenceSeconds(seconds);
}

void InterfaceFlags::setDate(const QString& key, Timestamp value) {
    settings_->setValue(key, Time::toReferenceSeconds(value));
    save();
}

}  // namespace qg
