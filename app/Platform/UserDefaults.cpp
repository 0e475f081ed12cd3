#include "app/Platform/UserDefaults.hpp"

#include <QSettings>

namespace qg {

UserDefaults::UserDefaults(const QString& file)
    : settings_(file.isEmpty()
                    ? std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "quillgate", "quillgate")
                    : std::make_unique<QSettings>(file, QSettings::IniFormat)) {}

UserDefaults::~UserDefaults() = default;

bool UserDefaults::boolValue(const QString& key) const { return settings_->value(key, false).toBool(); }

void UserDefaults::setBool(const QString& key, bool value) {
    settings_->setValue(key, value);
    settings_->sync();
}

std::optional<Timestamp> UserDefaults::date(const QString& key) const {
    bool ok = false;
    double seconds = settings_->value(key).toDouble(&ok);
    if (!ok) return std::nullopt;
    return Time::fromReferenceSeconds(seconds);
}

void UserDefaults::setDate(const QString& key, Timestamp value) {
    settings_->setValue(key, Time::toReferenceSeconds(value));
    settings_->sync();
}

}  // namespace qg
