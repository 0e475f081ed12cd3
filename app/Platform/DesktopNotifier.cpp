#include "app/Platform/DesktopNotifier.hpp"

#include "Context/AppIdentity.hpp"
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

DesktopNotifier::DesktopNotifier() {
    // Without a bus, asking for one would start a bus of its own on the X display.
    if (ScreenLock::hasSessionBus()) bus_ = QDBusConnection::sessionBus();
}

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus) : bus_(bus) {}

void DesktopNotifier::notify(const std::string& summary, const std::string& body) {
    Note note{summary, body};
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
    QString body = QString::fromStdString(note.second);
    if (markup_ == Markup::yes) body = escaped(body);
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(AppIdentity::desktopID));
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
    QDBusMessage message = call(QStringLiteral("Notify"));
    message.setArguments({QStringLiteral("QuillGate"), QVariant::fromValue<uint>(0),
                          QString::fromLatin1(AppIdentity::desktopID), QString::fromStdString(note.first), body,
                          QStringList(), hints, QVariant::fromValue<int>(-1)});
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [note](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        if (finished->isError()) printInstead(note, finished->error().message());
    });
}

void DesktopNotifier::printInstead(const Note& note, const QString& why) {
    std::fprintf(stderr, "quillgate: notification not shown (%s): %s: %s\n", why.toLocal8Bit().constData(),
                 note.first.c_str(), note.second.c_str());
}

}  // namespace qg
