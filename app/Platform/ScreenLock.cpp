#include "app/Platform/ScreenLock.hpp"

#include <QDBusMessage>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace qg {

bool ScreenLock::hasSessionBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat info {};
    return ::stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool ScreenLock::isActive(const QDBusConnection& bus, int timeoutMs) {
    if (!bus.isConnected()) return false;
    // Desktops publish the object under either path.
    for (const char* path : {"/org/freedesktop/ScreenSaver", "/ScreenSaver"}) {
        auto call = QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver", path, "org.freedesktop.ScreenSaver",
                                                   "GetActive");
        QDBusMessage reply = QDBusConnection(bus).call(call, QDBus::Block, timeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            const auto args = reply.arguments();
            return !args.isEmpty() && args.first().toBool();
        }
        // Only a missing object is worth a second path; anything else is final.
        if (reply.errorName() != "org.freedesktop.DBus.Error.UnknownObject" &&
            reply.errorName() != "org.freedesktop.DBus.Error.UnknownMethod")
            return false;
    }
    return false;
}

}  // namespace qg
