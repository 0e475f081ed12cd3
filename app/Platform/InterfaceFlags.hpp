#pragma once

#include "Support/Time.hpp"

#include <QString>

#include <memory>
#include <optional>

class QSettings;

namespace qg {

// One-time interface flags (welcome dismissed, questions answered ...), kept with
// QSettings in "quillgate/quillgate.ini" of the user's configuration folder: the folder
// made 0700 when it is made, the file kept 0600.
class InterfaceFlags {
  public:
    // The user's defaults; `file` replaces the location (tests).
    explicit InterfaceFlags(const QString& file = {});
    ~InterfaceFlags();

    bool boolValue(const QString& key) const;  // false when unset
    void setBool(const QString& key, bool value);
    std::optional<Timestamp> date(const QString& key) const;
    void setDate(const QString& key, Timestamp value);

    // The keys in use.
    static inline const QString welcomeDismissed = QStringLiteral("welcomeDismissed");
    static inline const QString defaultBrowserCheckDisabled = QStringLiteral("defaultBrowserCheckDisabled");
    static inline const QString loginItemRegisteredOnce = QStringLiteral("loginItemRegisteredOnce");
    static inline const QString browserDataPermissionDontAsk = QStringLiteral("browserDataPermissionDontAsk");
    static inline const QString veljaImportOffered = QStringLiteral("veljaImportOffered");
    static inline const QString lastCrashReportCheck = QStringLiteral("lastCrashReportCheck");

  private:
    void save();
    std::unique_ptr<QSettings> settings_;
};

}  // namespace qg
