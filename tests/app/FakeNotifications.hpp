#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <vector>

namespace qgtest {

// Stands in for a desktop's notification service (org.freedesktop.Notifications):
// keeps every notification it is sent.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    struct Note {
        QString app;
        QString icon;
        QString summary;
        QString body;
        QVariantMap hints;
        int timeout = 0;
        uint replaces = 0;
        uint id = 0;
    };
    QStringList capabilities{QStringLiteral("body")};
    std::vector<Note> notes;
    std::function<void(const Note&)> received;
    // The ids of the notifications closed by their sender.
    std::vector<uint> closed;
    std::function<void(uint)> closedBySender;

    // Publishes the service on `bus`; false when the name is taken.
    bool publish(QDBusConnection bus) {
        return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                  QDBusConnection::ExportAllSlots) &&
               bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

  public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }
    // A notification that replaces another keeps its id.
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int timeout) {
        const uint id = replaces ? replaces : uint(notes.size() + 1);
        notes.push_back({app, icon, summary, body, hints, timeout, replaces, id});
        if (received) received(notes.back());
        return id;
    }
    void CloseNotification(uint id) {
        closed.push_back(id);
        if (closedBySender) closedBySender(id);
    }
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
        vendor = QStringLiteral("QuillGate tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake-notifications");
    }
};

}  // namespace qgtest
