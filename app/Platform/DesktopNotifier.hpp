#pragma once

#include "app/Platform/Notifier.hpp"

#include <QDBusConnection>
#include <QObject>

#include <optional>
#include <utility>
#include <vector>

namespace qg {

// Notifications through the desktop's notification service,
// org.freedesktop.Notifications on the session bus. The body is escaped as markup when
// the service says it reads markup. When there is no bus or no service, or it refuses,
// the notification goes to the error output instead.
class DesktopNotifier : public QObject, public Notifier {
    Q_OBJECT
  public:
    // The session bus when this session has one.
    DesktopNotifier();
    explicit DesktopNotifier(const QDBusConnection& bus);

    void notify(const std::string& summary, const std::string& body) override;

  private:
    using Note = std::pair<std::string, std::string>;
    void askCapabilities();
    void send(const Note& note);
    static void printInstead(const Note& note, const QString& why);

    std::optional<QDBusConnection> bus_;
    enum class Markup { unknown, asking, yes, no };
    Markup markup_ = Markup::unknown;
    std::vector<Note> waiting_;  // while the service's capabilities are asked for
};

}  // namespace qg
