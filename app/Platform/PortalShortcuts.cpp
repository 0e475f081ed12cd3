#include "app/Platform/PortalShortcuts.hpp"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>

namespace qg {

namespace {

constexpr const char* requestInterface = "org.freedesktop.portal.Request";
// How long the bus may take to start the portal (at login, the session is busy starting).
constexpr int startLimitMs = 60000;

// One shortcut as the portal takes it: (sa{sv}), its id and its properties.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

}  // namespace
}  // namespace qg

Q_DECLARE_METATYPE(qg::PortalShortcut)

namespace qg {

namespace {

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// The object path of the request a call with this token makes: the portal names it
// after the caller's unique bus name, so its answer can be listened for before the call.
QString requestPath(const QDBusConnection& bus, const QString& token) {
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

QString pathText(const QVariant& value) {
    if (value.canConvert<QDBusObjectPath>() && value.userType() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

}  // namespace

PortalShortcuts::PortalShortcuts(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

void PortalShortcuts::bind(const std::vector<Shortcut>& shortcuts) {
    if (state_ != State::idle) return;
    shortcuts_ = shortcuts;
    auto* bus = bus_.isConnected() ? bus_.interface() : nullptr;
    if (!bus) {
        finish(State::unavailable, QStringLiteral("no session bus"));
        return;
    }
    // The portal may take its name later: started by the bus below, or by the session
    // after this program (both start at login).
    portalWatcher_ =
        new QDBusServiceWatcher(QString::fromLatin1(service), bus_, QDBusServiceWatcher::WatchForRegistration, this);
    connect(portalWatcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        if (state_ == State::starting || (state_ == State::unavailable && session_.isEmpty())) createSession();
    });
    if (bus->isServiceRegistered(QString::fromLatin1(service))) {
        createSession();
        return;
    }
    const QStringList activatable = bus->activatableServiceNames();
    if (!activatable.contains(QString::fromLatin1(service))) {
        finish(State::unavailable, QStringLiteral("no desktop portal on the session bus"));
        return;
    }
    state_ = State::starting;
    Q_EMIT stateChanged(state_);
    auto start =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("StartServiceByName"));
    start << QString::fromLatin1(service) << 0u;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(start, startLimitMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (state_ != State::starting) return;
        if (!watcher->isError()) {
            createSession();  // started, or running already: its name is on the bus
            return;
        }
        finish(State::unavailable,
               QStringLiteral("the desktop portal did not start: %1").arg(watcher->error().message()));
    });
}

void PortalShortcuts::createSession() {
    if (state_ == State::binding || state_ == State::bound || state_ == State::refused) return;
    state_ = State::binding;
    Q_EMIT stateChanged(state_);
    // Activated (o session, s id, t timestamp, a{sv} options) is taken as the message: QtDBus
    // does not hand it to a slot whose first parameter is the session's object path.
    if (!listening_)
        listening_ =
            bus_.connect(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(interface),
                         QStringLiteral("Activated"), this, SLOT(shortcutActivated(QDBusMessage)));
    const QVariantMap options{{QStringLiteral("handle_token"), QStringLiteral("quillgate_session_request")},
                              {QStringLiteral("session_handle_token"), QStringLiteral("quillgate")}};
    request(QStringLiteral("CreateSession"), {options}, QStringLiteral("quillgate_session_request"),
            SLOT(sessionCreated(uint, QVariantMap)));
}

bool PortalShortcuts::request(const QString& method, QList<QVariant> arguments, const QString& token,
                              const char* slot) {
    forgetRequest();
    requestPath_ = requestPath(bus_, token);
    requestSlot_ = slot;
    bus_.connect(QString::fromLatin1(service), requestPath_, QString::fromLatin1(requestInterface),
                 QStringLiteral("Response"), this, slot);
    auto call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                               QString::fromLatin1(interface), method);
    call.setArguments(arguments);
    // The answer is only the request's path; what was asked for comes with Response. An
    // error answer (a portal without global shortcuts) ends the binding.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (watcher->isError() && state_ == State::binding) finish(State::unavailable, watcher->error().message());
    });
    return true;
}

void PortalShortcuts::forgetRequest() {
    if (!requestPath_.isEmpty())
        bus_.disconnect(QString::fromLatin1(service), requestPath_, QString::fromLatin1(requestInterface),
                        QStringLiteral("Response"), this, requestSlot_);
    requestPath_.clear();
}

void PortalShortcuts::sessionCreated(uint response, const QVariantMap& results) {
    if (state_ != State::binding) return;
    session_ = pathText(results.value(QStringLiteral("session_handle")));
    if (response != 0 || session_.isEmpty()) {
        finish(State::unavailable, QStringLiteral("the desktop portal offers no global shortcuts"));
        return;
    }
    QList<PortalShortcut> list;
    for (const auto& shortcut : shortcuts_)
        list.append({shortcut.id,
                     {{QStringLiteral("description"), shortcut.description},
                      {QStringLiteral("preferred_trigger"), shortcut.trigger}}});
    const QVariantMap options{{QStringLiteral("handle_token"), QStringLiteral("quillgate_bind_request")}};
    request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(list), QString(), options},
            QStringLiteral("quillgate_bind_request"), SLOT(shortcutsBound(uint, QVariantMap)));
}

void PortalShortcuts::shortcutsBound(uint response, const QVariantMap& results) {
    (void)results;
    if (state_ != State::binding) return;
    if (response != 0)
        finish(State::refused, QStringLiteral("the desktop did not bind the shortcuts (answer %1)").arg(response));
    else
        finish(State::bound);
}

void PortalShortcuts::shortcutActivated(const QDBusMessage& message) {
    const auto arguments = message.arguments();
    if (state_ != State::bound || arguments.size() < 2) return;
    // Another program's session (the signal goes to every client of the portal).
    if (pathText(arguments.at(0)) != session_) return;
    Q_EMIT activated(arguments.at(1).toString());
}

void PortalShortcuts::finish(State state, const QString& problem) {
    forgetRequest();
    state_ = state;
    problem_ = problem;
    Q_EMIT stateChanged(state_);
}

}  // namespace qg
