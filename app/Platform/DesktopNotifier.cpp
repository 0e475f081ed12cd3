#include "app/Platform/DesktopNotifier.hpp"

#include "Model/AppIdentity.hpp"
#include "app/Platform/ScreenLock.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <cstdio>

namespace qg {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");

// The markup of notification bodies is a small XML subset: only these three are special.
QString escaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

QDBusMessage call(const QString& method) { return QDBusMessage::createMethodCall(service, path, service, method); }

}  // namespace

// Without a bus, asking for one would start a bus of its own on the X display. The bus
// is taken with the first notification, so making the notifier waits for no connection.
DesktopNotifier::DesktopNotifier() : sessionBus_(ScreenLock::hasSessionBus()) {}

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus) : bus_(bus) {}

void DesktopNotifier::notify(const std::string& summary, const std::string& body) { queue({summary, body, {}, 0}); }

void DesktopNotifier::notifyUntilRead(const std::string& key, const std::string& summary, const std::string& body) {
    Lasting& lasting = lasting_[key];
    lasting.wanted = true;
    queue({summary, body, key, ++lasting.generation});
}

void DesktopNotifier::withdraw(const std::string& key) {
    auto it = lasting_.find(key);
    if (it == lasting_.end() || !it->second.wanted) return;
    Lasting& lasting = it->second;
    lasting.wanted = false;
    ++lasting.generation;
    lasting.held.reset();
    // One on its way is closed when the service has said which it is.
    if (lasting.id && !lasting.sending) close(std::exchange(lasting.id, 0));
}

void DesktopNotifier::close(uint id) {
    if (!bus_ || !bus_->isConnected()) return;
    QDBusMessage message = call(QStringLiteral("CloseNotification"));
    message.setArguments({QVariant::fromValue<uint>(id)});
    bus_->asyncCall(message);
}

void DesktopNotifier::queue(Note note) {
    if (!bus_ && sessionBus_) bus_ = QDBusConnection::sessionBus();
    if (!bus_ || !bus_->isConnected()) {
        printInstead(note, QStringLiteral("no message bus"));
        return;
    }
    if (markup_ == Markup::yes || markup_ == Markup::no) {
        send(note);
        return;
    }
    waiting_.push_back(std::move(note));
    if (markup_ == Markup::unknown) askCapabilities();
}

void DesktopNotifier::askCapabilities() {
    markup_ = Markup::asking;
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call(QStringLiteral("GetCapabilities"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        QDBusPendingReply<QStringList> reply = *finished;
        finished->deleteLater();
        markup_ = !reply.isError() && reply.value().contains(QStringLiteral("body-markup")) ? Markup::yes : Markup::no;
        auto waiting = std::move(waiting_);
        waiting_.clear();
        for (const auto& note : waiting) send(note);
    });
}

void DesktopNotifier::send(const Note& note) {
    Lasting* lasting = nullptr;
    if (!note.key.empty()) {
        lasting = &lasting_[note.key];
        // Withdrawn or replaced while it waited: not sent.
        if (lasting->generation != note.generation) return;
        // The one before is still on its way: this one replaces it once its id is known.
        if (lasting->sending) {
            lasting->held = note;
            return;
        }
        lasting->sending = true;
    }
    QString body = QString::fromStdString(note.body);
    if (markup_ == Markup::yes) body = escaped(body);
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(AppIdentity::desktopID));
    // Critical notifications stay until the user closes them; the others pass.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(lasting ? 2 : 1));
    QDBusMessage message = call(QStringLiteral("Notify"));
    message.setArguments({QStringLiteral("QuillGate"), QVariant::fromValue<uint>(lasting ? lasting->id : 0),
                          QString::fromLatin1(AppIdentity::desktopID), QString::fromStdString(note.summary), body,
                          QStringList(), hints, QVariant::fromValue<int>(lasting ? 0 : -1)});
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, note](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        if (finished->isError()) printInstead(note, finished->error().message());
        if (note.key.empty()) return;
        Lasting& lasting = lasting_[note.key];
        lasting.sending = false;
        if (!finished->isError()) lasting.id = QDBusPendingReply<uint>(*finished).value();
        if (!lasting.wanted && lasting.id) close(std::exchange(lasting.id, 0));
        if (auto next = std::exchange(lasting.held, std::nullopt)) send(*next);
    });
}

void DesktopNotifier::printInstead(const Note& note, const QString& why) {
    std::fprintf(stderr, "quillgate: notification not shown (%s): %s: %s\n", why.toLocal8Bit().constData(),
                 note.summary.c_str(), note.body.c_str());
}

}  // namespace qg
