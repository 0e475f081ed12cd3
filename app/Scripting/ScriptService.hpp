#pragma once

#include "Setup/DesktopHandlers.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

namespace qg {

class AppModel;

// The names the session bus knows the running instance's script service by.
namespace ScriptBus {
inline constexpr const char* service = "com.k7w.quillgate";
inline constexpr const char* actionsPath = "/com/k7w/quillgate/Actions";
inline constexpr const char* actionsInterface = "com.k7w.quillgate.Actions";
inline constexpr const char* focusPath = "/com/k7w/quillgate/FocusFilter";
inline constexpr const char* focusInterface = "com.k7w.quillgate.FocusFilter";
// Errors are this and the failure's name ("NotAWebLink"); a failed launch is "Failed".
inline constexpr const char* errorPrefix = "com.k7w.quillgate.Error.";
}  // namespace ScriptBus

// A browser target on the bus: its id and its name, "(ss)".
struct BusTarget {
    QString id;
    QString name;
};
using BusTargets = QList<BusTarget>;
QDBusArgument& operator<<(QDBusArgument& argument, const BusTarget& target);
const QDBusArgument& operator>>(const QDBusArgument& argument, BusTarget& target);

// The six actions for scripts, as methods of com.k7w.quillgate.Actions.
class ScriptActionsObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.k7w.quillgate.Actions")
  public:
    explicit ScriptActionsObject(AppModel& model, QObject* parent = nullptr);

  public Q_SLOTS:
    // Routes each web link as if clicked; the others are dropped.
    void OpenURLs(const QStringList& urls);
    // Opens the link in the target (private when asked) and replies once it is open.
    void OpenURLInBrowser(const QString& url, const QString& browser, bool privateWindow);
    // Starts the target without a link.
    void OpenBrowser(const QString& browser, bool privateWindow);
    QString RemoveTracking(const QString& url);
    // The alternative browser's id; empty when there is none.
    QString GetAlternativeBrowser();
    // An empty id clears it.
    void SetAlternativeBrowser(const QString& browser);
    // The targets to choose from, in the user's order; and the targets of the ids.
    BusTargets Targets();
    BusTargets Resolve(const QStringList& ids);

  private:
    bool ready();
    // Answers the call once `done` is called: a launch's failure as the error "Failed".
    std::function<void(const std::optional<std::string>&)> answerLater();
    void fail(const std::string& name, const std::string& text);
    AppModel& model_;
};

// The Focus filter, as methods of com.k7w.quillgate.FocusFilter.
class FocusFilterObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.k7w.quillgate.FocusFilter")
  public:
    FocusFilterObject(AppModel& model, std::function<DesktopHandlers()> handlers, QObject* parent = nullptr);

  public Q_SLOTS:
    // Sets the Focus default; an empty or unknown id clears it. Never fails.
    void Set(const QString& browser, bool alwaysUse);
    BusTargets Targets();
    BusTargets Resolve(const QStringList& ids);

  private:
    AppModel& model_;
    std::function<DesktopHandlers()> handlers_;
};

// Publishes both objects of the running instance under ScriptBus::service.
class ScriptService : public QObject {
    Q_OBJECT
  public:
    ScriptService(AppModel& model, std::function<DesktopHandlers()> handlers, QObject* parent = nullptr);
    ~ScriptService() override;
    // False, with the reason in `error`, when the bus or the name is not to be had.
    bool publish(QDBusConnection bus, std::string* error);

  private:
    ScriptActionsObject actions_;
    FocusFilterObject focus_;
    std::optional<QDBusConnection> bus_;
};

}  // namespace qg

Q_DECLARE_METATYPE(qg::BusTarget)
Q_DECLARE_METATYPE(qg::BusTargets)
