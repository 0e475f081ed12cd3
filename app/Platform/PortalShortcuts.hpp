#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <vector>

namespace qg {

// Global shortcuts through the desktop portal (org.freedesktop.portal.GlobalShortcuts),
// which Wayland desktops offer instead of key grabs: a session is created, the
// shortcuts are bound to it (the desktop may ask the user, and the user may change
// the keys), and each press comes back as `activated` with the shortcut's id.
class PortalShortcuts : public QObject {
    Q_OBJECT
  public:
    struct Shortcut {
        QString id;
        QString description;
        QString trigger;  // the preferred keys in the portal's own notation: "LOGO+ALT+l"
    };
    enum class State { idle, binding, bound, unavailable, refused };

    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static constexpr const char* interface = "org.freedesktop.portal.GlobalShortcuts";

    explicit PortalShortcuts(QDBusConnection bus, QObject* parent = nullptr);

    // Creates the session and binds the shortcuts to it; once per object (the portal
    // binds a session's shortcuts once). `stateChanged` tells how it went.
    void bind(const std::vector<Shortcut>& shortcuts);
    State state() const { return state_; }
    // Why the state is unavailable or refused, for the error output.
    const QString& problem() const { return problem_; }

  Q_SIGNALS:
    void activated(const QString& id);
    void stateChanged(qg::PortalShortcuts::State state);

  private Q_SLOTS:
    void sessionCreated(uint response, const QVariantMap& results);
    void shortcutsBound(uint response, const QVariantMap& results);
    void shortcutActivated(const QDBusMessage& message);

  private:
    // Calls METHOD with the arguments, its answer coming as the Response signal of the
    // request object made for TOKEN, to SLOT; an error answer makes it unavailable.
    bool request(const QString& method, QList<QVariant> arguments, const QString& token, const char* slot);
    void forgetRequest();
    void finish(State state, const QString& problem = {});

    QDBusConnection bus_;
    std::vector<Shortcut> shortcuts_;
    QString session_;
    QString requestPath_;
    const char* requestSlot_ = nullptr;
    State state_ = State::idle;
    QString problem_;
};

}  // namespace qg
