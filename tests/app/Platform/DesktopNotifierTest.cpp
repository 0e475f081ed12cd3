/*
 * Runs DesktopNotifier against a fake notification service on a private message bus and checks
 * what arrives there. Buses holds one connection for each side, so the calls really travel over
 * the bus. They arrive asynchronously, so a test waits for the expected number of notes before it
 * reads them. The ids of the notes tie a replacement or a withdrawal to the note it concerns.
 */
#include "FakeNotifications.hpp"
#include "PrivateBus.hpp"
#include "TestSupport.hpp"
#include "app/Platform/DesktopNotifier.hpp"

#include <gtest/gtest.h>

using namespace qg;

namespace {

// A private message bus with a connection for the notifier and one for the service.
struct Buses {
    // Declared first, because both connections are initialised from its address, and so destroyed
    // last, after they are closed.
    qgtest::PrivateBus bus;
    QDBusConnection client = QDBusConnection::connectToBus(bus.address, "qg-notify-client");
    QDBusConnection serviceBus = QDBusConnection::connectToBus(bus.address, "qg-notify-service");
    bool up() const { return !bus.address.isEmpty() && client.isConnected() && serviceBus.isConnected(); }
    // Connection names are registered for the whole process, so both must be dropped here;
    // otherwise the next test would get the connections to the earlier bus back under the same
    // names.
    ~Buses() {
        serviceBus.unregisterService("org.freedesktop.Notifications");
        QDBusConnection::disconnectFromBus("qg-notify-service");
        QDBusConnection::disconnectFromBus("qg-notify-client");
    }
};

}  // namespace

TEST(DesktopNotifier, SendsToTheNotificationServiceWithMarkupEscapedOnlyWhereItIsRead) {
    QG_REQUIRE_TOOL(qgtest::PrivateBus::program);
    Buses buses;
    ASSERT_TRUE(buses.up()) << "no private message bus";
    auto& client = buses.client;
    qgtest::FakeNotifications service;
    ASSERT_TRUE(service.publish(buses.serviceBus));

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
        // A new notifier in each round, since the service's capabilities have changed and an
        // answer kept from the last round would be out of date.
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
}

TEST(DesktopNotifier, ANotificationShownUntilReadIsReplacedUnderItsKeyAndWithdrawn) {
    QG_REQUIRE_TOOL(qgtest::PrivateBus::program);
    Buses buses;
    ASSERT_TRUE(buses.up()) << "no private message bus";
    qgtest::FakeNotifications service;
    ASSERT_TRUE(service.publish(buses.serviceBus));
    {
        DesktopNotifier notifier(buses.client);
        notifier.notify("passing", "");
        notifier.notifyUntilRead("rules.json", "QuillGate could not read rules.json", "line 3");
        ASSERT_TRUE(qgtest::waitFor([&] { return service.notes.size() == 2; }));
        EXPECT_EQ(service.notes[0].timeout, -1);
        EXPECT_EQ(service.notes[0].hints.value("urgency").toInt(), 1);
        const auto lasting = service.notes[1];
        // In the notification protocol a timeout of 0 never expires and -1 leaves it to the
        // server; urgency 2 is critical and 1 is normal.
        EXPECT_EQ(lasting.timeout, 0);
        EXPECT_EQ(lasting.hints.value("urgency").toInt(), 2);
        EXPECT_EQ(lasting.replaces, 0u);

        // The next one under the key takes its place; another key has its own.
        notifier.notifyUntilRead("rules.json", "QuillGate could not read rules.json", "line 4");
        notifier.notifyUntilRead("settings.json", "QuillGate could not read settings.json", "line 1");
        ASSERT_TRUE(qgtest::waitFor([&] { return service.notes.size() == 4; }));
        for (size_t i : {2u, 3u})
            EXPECT_EQ(service.notes[i].replaces, service.notes[i].body == "line 4" ? lasting.id : 0u)
                << service.notes[i].body.toStdString();

        notifier.withdraw("rules.json");
        notifier.withdraw("rules.json");  // once is enough
        notifier.withdraw("unknown.json");
        ASSERT_TRUE(qgtest::waitFor([&] { return !service.closed.empty(); }));
        EXPECT_EQ(service.closed, std::vector<uint>{lasting.id});
    }
}
