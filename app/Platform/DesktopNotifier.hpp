#pragma once

#include "app/Platform/Notifier.hpp"

#include <QDBusConnection>
#include <QObject>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qg {

// Notifications through the desktop's notification service,
// org.freedesktop.Notifications on the session bus. The body is escaped as markup when
// the service says it reads markup. When there is no bus or no service, or it refuses,
// the notification goes to the error output instead. A notification shown until read
// is sent as critical and without a time limit, and later ones under its key replace it.
class DesktopNotifier : public QObject, public Notifier {
    Q_OBJECT
  public:
    // The session bus when this session has one (connected with the first notification).
    DesktopNotifier();
    explicit DesktopNotifier(const QDBusConnection& bus);

    void notify(const std::string& summary, const std::string& body) override;
    void notifyUntilRead(const std::string& key, const std::string& summary, const std::string& body) override;
    void withdraw(const std::string& key) override;

  private:
    struct Note {
        std::string summary;
        std::string body;
        std::string key;  // empty: one that passes
        uint64_t generation = 0;
    };
    void queue(Note note);
    void send(const Note& note);
    void close(uint id);
    void askCapabilities();
    static void printInstead(const Note& note, const QString& why);

    bool sessionBus_ = false;  // the session bus is taken when first needed
    std::optional<QDBusConnection> bus_;
    enum class Markup { unknown, asking, yes, no };
    Markup markup_ = Markup::unknown;
    std::vector<Note> waiting_;  // while the service's capabilities are asked for
    // Per key of a notification shown until read: the service's id of the one shown (0
    // when none), a count of what was sent or withdrawn under it (a note that waited
    // for the service's capabilities is sent only when still the latest), whether one
    // is on its way, and the next one, held until the id it replaces is known.
    struct Lasting {
        uint id = 0;
        uint64_t generation = 0;
        bool wanted = false;
        bool sending = false;
        std::optional<Note> held;
    };
    std::map<std::string, Lasting> lasting_;
};

}  // namespace qg
