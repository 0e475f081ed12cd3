#pragma once

#include "support/RequireTool.hpp"
#include "support/Wait.hpp"

#include <QProcess>
#include <QString>

namespace qgtest {

// A private message bus for one test; `address` stays empty when dbus-daemon cannot start.
// A test first requires the program: QG_REQUIRE_TOOL(qgtest::PrivateBus::program). With a
// configuration file, the bus is the one that file describes (its services to start, say).
struct PrivateBus {
    static constexpr const char* program = "dbus-daemon";
    static constexpr int limit = static_cast<int>(std::chrono::milliseconds(patience).count());
    QProcess daemon;
    QString address;
    explicit PrivateBus(const QString& configFile = {}) {
        reportIfMissing(program);
        const QString config = configFile.isEmpty() ? QStringLiteral("--session") : "--config-file=" + configFile;
        daemon.start(program, {config, "--nofork", "--print-address=1"});
        if (!daemon.waitForStarted(limit) || !daemon.waitForReadyRead(limit)) return;
        address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon.kill();
        daemon.waitForFinished(limit);
    }
};

}  // namespace qgtest
