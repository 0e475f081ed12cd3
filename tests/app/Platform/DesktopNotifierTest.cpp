#include "FakeNotifications.hpp"
#include "PrivateBus.hpp"
#include "TestSupport.hpp"
#include "app/Platform/DesktopNotifier.hpp"

#include <gtest/gtest.h>

using namespace qg;

TEST(DesktopNotifier, SendsToTheNotificationServiceWithMarkupEscapedOnlyWhereItIsRead) {
    QG_REQUIRE_TOOL(qgtest::PrivateBus::program);
    qgtest::PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    auto client = QDBusConnection::connectToBus(bus.address, "qg-notify-client");
    auto serviceBus = QDBusConnection::connectToBus(bus.address, "qg-notify-service");
    ASSERT_TRUE(client.isConnected() && serviceBus.isConnected());
    qgtest::FakeNotifications service;
    ASSERT_TRUE(service.publish(serviceBus));

    const std::string body = "rule 1 (\"R&D <new>\"), key \"match\": unknown key \"path\"\nFile: /a/rules.json";
    struct Case {
        bool markup;
        QString body;
    };
    for (const auto& c : {Case{false, QString::fromStdString(body)},
                          Case{true, QStringLiteral("rule 1 (\"R&amp;D &lt;new&gt;\"), key \"match\": unknown key "
                                                    "\"path\"\nFile: /a/rules.json")}}) {
        SCOPED_TRACE(c.markup);
        service.capabilities = {QStringLiteral("body")};
        if (c.markup) service.capabilities << QStringLiteral("body-markup");
        service.notes.clear();
        DesktopNotifier notifier(client);
        // Two at once: the second waits for the service's answer about markup, like the first.
        notifier.notify("QuillGate could not read rules.json", body);
        notifier.notify("QuillGate set rules.json aside", "It is kept as /a/rules.json.corrupt");
        ASSERT_TRUE(qgtest::waitFor([&] { return service.notes.size() == 2; }));
        const auto& note = service.notes[0];
        EXPECT_EQ(note.app, "QuillGate");
        EXPECT_EQ(note.icon, "quillgate");
        EXPECT_EQ(note.summary, "QuillGate could not read rules.json");
        EXPECT_EQ(note.body, c.body);
        EXPECT_EQ(note.hints.value("desktop-entry").toString(), "quillgate");
        EXPECT_EQ(note.timeout, -1);
        EXPECT_EQ(service.notes[1].summary, "QuillGate set rules.json aside");
    }
    serviceBus.unregisterService("org.freedesktop.Notifications");
    QDBusConnection::disconnectFromBus("qg-notify-service");
    QDBusConnection::disconnectFromBus("qg-notify-client");
}
