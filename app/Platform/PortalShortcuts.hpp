#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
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
    // `starting`: the portal is being started by the bus (D-Bus activation), and the
    // shortcuts are bound once it has taken its name.
    enum class State { idle, starting, binding, bound, unavailable, refused };

    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static constexpr const char* interface = "org.freedesktop.portal.GlobalShortcuts";

    explicit PortalShortcuts(QDBusConnection bus, QObject* parent = nullptr);

    // Creates the session and binds the shortcuts to it; once per object (the portal
    // binds a session's shortcuts once). A portal that is not running yet is started
    // through the bus; one that cannot be started leaves the shortcuts unavailable until
    // its name appears on the bus, and they are bound then. `stateChanged` tells how it went.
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
    // The portal has its name on the bus: the session is created and the shortcuts bound.
    void createSession();
    // Calls METHOD with the arguments, its answer coming as the Response signal of the
    // request object made for TOKEN, to SLOT; an error answer makes it unavailable.
    bool request(const QString& method, QList<QVariant> arguments, const QString& token, const char* slot);
    void forgetRequest();
    void finish(State state, const QString& problem = {});

    QDBusConnection bus_;
    QDBusServiceWatcher* portalWatcher_ = nullptr;
    bool listening_ = false;  // to the portal's Activated signal
    std::vector<Shortcut> shortcuts_;
    QString session_;
    QString requestPath_;
    const char* requestSlot_ = nullptr;
    State state_ = State::idle;
    QString problem_;
};

}  // namespace qg
