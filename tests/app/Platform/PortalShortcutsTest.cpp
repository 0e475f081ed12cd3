/*
 * Exercises the binding of global shortcuts over a private D-Bus bus, with the portal's side
 * played in the same process. An accepted call is answered at once with a request path, and its
 * outcome follows as a Response signal on that path, so tests bind first and then wait for the
 * state to change. The fixture owns the bus, the portal object and one connection for each side;
 * the portal is reachable only after it is published, which lets tests choose whether it is there
 * before or after binding.
 */
#include "app/Platform/PortalShortcuts.hpp"

#include "PrivateBus.hpp"
#include "TestSupport.hpp"
#include "support/Files.hpp"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qg;
using State = PortalShortcuts::State;

namespace {

// A stand-in for the desktop portal's global shortcuts: it answers each call with its
// request's path and then that request's Response, as the portal does, and records
// the shortcuts it was asked to bind.
class FakePortal : public QDBusVirtualObject {
  public:
    uint bindAnswer = 0;         // the response to BindShortcuts: 0 bound, 1 the user said no
    bool knowsShortcuts = true;  // false: a portal without the interface
    QStringList calls;           // "CreateSession", "BindShortcuts id=trigger ..."
    QString session;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String(PortalShortcuts::interface)) return false;
        if (!knowsShortcuts) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                                     QStringLiteral("No such interface")));
            return true;
        }
        const auto arguments = message.arguments();
        const QVariantMap options = qdbus_cast<QVariantMap>(arguments.last());
        // The request path needs the caller's unique name without its colon and with dots as
        // underscores: ":1.5" becomes "1_5", and token "t" gives a path ending in request/1_5/t.
        // The client can work out the same path and listen before it calls.
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                    .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QVariantMap results;
        // 0 means success; only BindShortcuts can change it, so CreateSession succeeds whatever
        // bindAnswer is.
        uint response = 0;
        if (message.member() == QLatin1String("CreateSession")) {
            calls << QStringLiteral("CreateSession");
            session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                          .arg(sender, options.value(QStringLiteral("session_handle_token")).toString());
            results[QStringLiteral("session_handle")] = session;
        } else if (message.member() == QLatin1String("BindShortcuts")) {
            QStringList bound{QStringLiteral("BindShortcuts")};
            // The shortcuts come as an array of (id, properties) structures, which QtDBus hands
            // over still marshalled. Reading must open and close the array and each structure in
            // the order they were written.
            const QDBusArgument list = arguments[1].value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                QString id;
                QVariantMap properties;
                list.beginStructure();
                list >> id >> properties;
                list.endStructure();
                bound << id + QLatin1Char('=') + properties.value(QStringLiteral("preferred_trigger")).toString();
            }
            list.endArray();
            calls << bound.join(QLatin1Char(' '));
            response = bindAnswer;
        }
        // The signal goes out after the reply on the same connection, and D-Bus keeps that order,
        // so the client has the request path before its outcome comes.
        auto answer = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                                 QStringLiteral("Response"));
        answer << response << results;
        connection.send(answer);
        return true;
    }
};

struct PortalShortcutsTest : ::testing::Test {
    qgtest::PrivateBus bus;
    FakePortal portal;
    // QDBusConnection has no default constructor; under this name both members stay unconnected
    // until SetUp replaces them.
    QDBusConnection service{QStringLiteral("unset")};
    QDBusConnection client{QStringLiteral("unset")};

    void SetUp() override {
        QG_REQUIRE_TOOL(qgtest::PrivateBus::program);
        ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
        client = QDBusConnection::connectToBus(bus.address, QStringLiteral("qg-portal-client"));
        service = QDBusConnection::connectToBus(bus.address, QStringLiteral("qg-portal-service"));
        ASSERT_TRUE(client.isConnected() && service.isConnected());
    }
    // Qt keeps connections by name, so without this the next test's connectToBus would get this
    // bus's connection back.
    void TearDown() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("qg-portal-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("qg-portal-service"));
    }
    bool published = false;
    // The object goes up before the name, so a client that calls as soon as the name appears finds
    // something to answer it.
    void publish(QDBusConnection& service) {
        ASSERT_TRUE(service.registerVirtualObject(QLatin1String(PortalShortcuts::path), &portal));
        ASSERT_TRUE(service.registerService(QLatin1String(PortalShortcuts::service)));
    }
    // Registers once for a test: the case table asks for it in more than one row, on the same
    // connection.
    void publish() {
        if (published) return;
        published = true;
        publish(service);
    }
    // Plays a key press as the portal reports it: session handle, shortcut id, timestamp and
    // options, in that order. The id is not checked against what was bound.
    void activate(const QString& session, const QString& id) {
        auto signal =
            QDBusMessage::createSignal(QLatin1String(PortalShortcuts::path), QLatin1String(PortalShortcuts::interface),
                                       QStringLiteral("Activated"));
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(0) << QVariantMap();
        service.send(signal);
    }
    static std::vector<PortalShortcuts::Shortcut> both() {
        return {{QStringLiteral("launcher"), QStringLiteral("Open the launcher"), QStringLiteral("LOGO+ALT+l")},
                {QStringLiteral("bounce"), QStringLiteral("Bounce the tab"), QStringLiteral("CTRL+ALT+b")}};
    }
};

}  // namespace

TEST_F(PortalShortcutsTest, BindsInASessionAndReportsEachPressOfItsShortcuts) {
    publish();
    PortalShortcuts shortcuts(client);
    QStringList pressed;
    QObject::connect(&shortcuts, &PortalShortcuts::activated, [&](const QString& id) { pressed << id; });
    shortcuts.bind(both());
    ASSERT_TRUE(qgtest::waitFor([&] { return shortcuts.state() != State::binding; }));
    EXPECT_EQ(shortcuts.state(), State::bound);
    EXPECT_EQ(portal.calls, (QStringList{QStringLiteral("CreateSession"),
                                         QStringLiteral("BindShortcuts launcher=LOGO+ALT+l bounce=CTRL+ALT+b")}));

    // The foreign press goes first. Messages from one sender stay in order, so once two presses
    // are told it has been dealt with; had it counted, the list would begin with launcher.
    activate(portal.session + QStringLiteral("_other"), QStringLiteral("launcher"));  // another program's session
    activate(portal.session, QStringLiteral("bounce"));
    activate(portal.session, QStringLiteral("launcher"));
    ASSERT_TRUE(qgtest::waitFor([&] { return pressed.size() == 2; }));
    EXPECT_EQ(pressed, (QStringList{QStringLiteral("bounce"), QStringLiteral("launcher")}));
}

TEST_F(PortalShortcutsTest, APortalThatCannotOrWillNotBindLeavesThemUnbound) {
    struct Case {
        bool published, knowsShortcuts;
        uint bindAnswer;
        State state;
    };
    // The row without a portal has to stay first, since nothing takes a published portal away
    // again between rows.
    const Case cases[] = {
        {false, true, 0, State::unavailable},  // no portal at all (a desktop without one)
        {true, false, 0, State::unavailable},  // a portal without global shortcuts (GNOME before 48)
        {true, true, 1, State::refused},       // the user said no
    };
    for (const auto& c : cases) {
        portal.knowsShortcuts = c.knowsShortcuts;
        portal.bindAnswer = c.bindAnswer;
        if (c.published) publish();
        PortalShortcuts shortcuts(client);
        std::vector<State> changes;
        // Connected before bind, so that a change made inside bind itself is noted as well.
        QObject::connect(&shortcuts, &PortalShortcuts::stateChanged, [&](State state) { changes.push_back(state); });
        shortcuts.bind(both());
        ASSERT_TRUE(qgtest::waitFor([&] { return shortcuts.state() != State::binding; }));
        EXPECT_EQ(shortcuts.state(), c.state);
        EXPECT_FALSE(shortcuts.problem().isEmpty());
        ASSERT_FALSE(changes.empty());
        EXPECT_EQ(changes.back(), c.state);
    }
}

TEST_F(PortalShortcutsTest, APortalThatTakesItsNameLaterIsBoundThen) {
    PortalShortcuts shortcuts(client);
    shortcuts.bind(both());
    ASSERT_TRUE(qgtest::waitFor([&] { return shortcuts.state() == State::unavailable; }));
    EXPECT_THAT(shortcuts.problem().toStdString(), testing::HasSubstr("no desktop portal"));
    publish();  // the session started it after us
    ASSERT_TRUE(qgtest::waitFor([&] { return shortcuts.state() == State::bound; }));
    // One CreateSession and one BindShortcuts: the attempt before the portal came left no call
    // behind.
    EXPECT_EQ(portal.calls.size(), 2);
}

TEST_F(PortalShortcutsTest, APortalTheBusCanStartIsStartedAndBound) {
    // A bus that starts the portal on demand, as a session bus does: its service file
    // runs a stand-in that only says it was started; the test then takes the portal's name.
    qgtest::TempDir dir;
    const auto started = dir.path / "started", done = dir.path / "done";
    // The loop gives up after 600 waits of 0.1 s, about a minute, so the script ends even when the
    // test stops early.
    qgtest::writeFile(dir.path / "portal",
                      "#!/bin/sh\ntouch '" + started.string() + "'\n" + "i=0; while [ ! -e '" + done.string() +
                          "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n",
                      true);
    qgtest::writeFile(
        dir.path / "services" / "org.freedesktop.portal.Desktop.service",
        "[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=" + (dir.path / "portal").string() + "\n");
    // Only the test's own service folder is listed, so this bus can start nothing else. Owning
    // names has to be allowed, or the test could not take the portal's name.
    qgtest::writeFile(dir.path / "bus.conf",
                      "<busconfig><type>session</type><listen>unix:tmpdir=" + dir.path.string() +
                          "</listen><servicedir>" + (dir.path / "services").string() +
                          "</servicedir><policy context=\"default\"><allow send_destination=\"*\""
                          " eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                          "</policy></busconfig>\n");
    qgtest::PrivateBus startingBus(QString::fromStdString((dir.path / "bus.conf").string()));
    ASSERT_FALSE(startingBus.address.isEmpty()) << "dbus-daemon did not start";
    {
        // The block ends the lives of the shortcuts and both connection handles before the
        // connections are dropped by name below.
        auto portalClient = QDBusConnection::connectToBus(startingBus.address, QStringLiteral("qg-starting-client"));
        auto portalService = QDBusConnection::connectToBus(startingBus.address, QStringLiteral("qg-starting-service"));
        PortalShortcuts shortcuts(portalClient);
        shortcuts.bind(both());
        EXPECT_EQ(shortcuts.state(), State::starting);
        ASSERT_TRUE(qgtest::waitFor([&] { return std::filesystem::exists(started); })) << "the bus started nothing";
        // Goes past the published flag, which stands for the fixture's own bus, and registers on
        // this one.
        publish(portalService);
        ASSERT_TRUE(qgtest::waitFor([&] { return shortcuts.state() == State::bound; }))
            << static_cast<int>(shortcuts.state()) << " " << shortcuts.problem().toStdString();
        EXPECT_EQ(portal.calls.size(), 2);
        portalService.unregisterObject(QLatin1String(PortalShortcuts::path));
    }
    qgtest::writeFile(done, "");
    QDBusConnection::disconnectFromBus(QStringLiteral("qg-starting-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("qg-starting-service"));
}
