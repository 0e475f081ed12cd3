// A notification service for black-box tests: owns org.freedesktop.Notifications on
// the session bus and prints each notification it is sent as one JSON line
// ({"app", "summary", "body", "desktopEntry", "urgency", "timeout", "id", "replaces"})
// after a first line "ready", and each one its sender closes as {"closed": ID}.
// `--markup` makes it say that it reads markup in bodies.
#include "FakeNotifications.hpp"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qgtest::FakeNotifications service;
    if (app.arguments().contains(QStringLiteral("--markup"))) service.capabilities << QStringLiteral("body-markup");
    service.received = [](const qgtest::FakeNotifications::Note& note) {
        QJsonObject line{{"app", note.app},
                         {"summary", note.summary},
                         {"body", note.body},
                         {"desktopEntry", note.hints.value(QStringLiteral("desktop-entry")).toString()},
                         {"urgency", note.hints.value(QStringLiteral("urgency")).toInt()},
                         {"timeout", note.timeout},
                         {"id", int(note.id)},
                         {"replaces", int(note.replaces)}};
        std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
    };
    service.closedBySender = [](uint id) {
        std::printf("%s\n", QJsonDocument(QJsonObject{{"closed", int(id)}}).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
    };
    if (!service.publish(QDBusConnection::sessionBus())) {
        std::fprintf(stderr, "fake-notifications: cannot own the service name on the session bus\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
