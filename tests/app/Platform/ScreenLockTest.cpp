#include "PrivateBus.hpp"
#include "TestSupport.hpp"
#include "app/Platform/ScreenLock.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QThread>

#include <future>

#include <gtest/gtest.h>

using namespace qg;

namespace {

// Stands in for a desktop's screen saver.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
  public:
    bool active = false;
  public Q_SLOTS:
    bool GetActive() { return active; }
};

}  // namespace

TEST(ScreenLock, KnowsWhetherTheSessionHasABus) {
    qgtest::TempDir dir;
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string savedAddress = saved ? saved : "";
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
    EXPECT_FALSE(ScreenLock::hasSessionBus());
    qgtest::writeFile(dir / "bus", "");  // a plain file is no bus
    EXPECT_FALSE(ScreenLock::hasSessionBus());
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nowhere", 1);
    EXPECT_TRUE(ScreenLock::hasSessionBus());
    if (saved)
        setenv("DBUS_SESSION_BUS_ADDRESS", savedAddress.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("XDG_RUNTIME_DIR");
}

TEST(ScreenLock, AsksTheScreenSaverService) {
    EXPECT_FALSE(ScreenLock::isActive(QDBusConnection(QStringLiteral("never-connected"))));

    QG_REQUIRE_TOOL(qgtest::PrivateBus::program);
    qgtest::PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    auto client = QDBusConnection::connectToBus(bus.address, "qg-client");
    ASSERT_TRUE(client.isConnected());
    // Answers come from the bus or the service's thread: what is false must not be a late answer.
    const auto isActive = [&] { return ScreenLock::isActive(client, qgtest::PrivateBus::limit); };
    EXPECT_FALSE(isActive());  // no screen saver on the bus

    // The service answers from its own thread, as a real one would from its process.
    QThread thread;
    thread.start();
    FakeScreenSaver saver;
    saver.moveToThread(&thread);
    auto service = QDBusConnection::connectToBus(bus.address, "qg-service");
    ASSERT_TRUE(service.registerObject("/ScreenSaver", &saver, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService("org.freedesktop.ScreenSaver"));

    // Published only under the short path: the second path is tried.
    EXPECT_FALSE(isActive());
    saver.active = true;
    EXPECT_TRUE(isActive());
    // The router asks from its own thread, which runs no event loop.
    EXPECT_TRUE(std::async(std::launch::async, isActive).get());

    service.unregisterObject("/ScreenSaver");
    EXPECT_FALSE(isActive());
    thread.quit();
    thread.wait();
    QDBusConnection::disconnectFromBus("qg-service");
    QDBusConnection::disconnectFromBus("qg-client");
}

#include "ScreenLockTest.moc"
