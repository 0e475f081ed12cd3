/*
 * Carries script calls from the session bus to the shared AppModel. Two exported objects take the
 * calls, one for the actions and one for the Focus filter; an ActionError thrown on the way
 * becomes a named D-Bus error reply. Actions that need the model pass ready() first, while the
 * Focus calls have no such gate. Launches are answered later, through a callback that outlives the
 * slot. ScriptService owns both objects, exports them before it claims the bus name and withdraws
 * them when it is destroyed.
 */
#include "app/Scripting/ScriptService.hpp"

#include "Actions/FocusFilter.hpp"
#include "Actions/ScriptActions.hpp"
#include "app/Model/AppModel.hpp"

#include <QDBusMessage>
#include <QDBusMetaType>

namespace qg {

// The fields go out in the order operator>> reads them. Both are strings, so a swap on one side
// only would still match the signature and silently exchange id and name.
QDBusArgument& operator<<(QDBusArgument& argument, const BusTarget& target) {
    argument.beginStructure();
    argument << target.id << target.name;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, BusTarget& target) {
    argument.beginStructure();
    argument >> target.id >> target.name;
    argument.endStructure();
    return argument;
}

namespace {

BusTargets busTargets(const std::vector<TargetEntity>& entities) {
    BusTargets out;
    for (const auto& entity : entities)
        out.append({QString::fromStdString(entity.id), QString::fromStdString(entity.name)});
    return out;
}

std::vector<std::string> strings(const QStringList& list) {
    std::vector<std::string> out;
    for (const auto& text : list) out.push_back(text.toStdString());
    return out;
}

// A text longer in UTF-16 units than a link may be in bytes is refused before it is
// converted: a link's bytes are never fewer than its units.
void refuseLong(const QStringList& texts) {
    // A list is refused as a whole: the first text over the limit throws, before any text of the
    // call is acted on.
    for (const auto& text : texts)
        if (size_t(text.size()) > ScriptActions::maxLinkBytes) throw ActionError(ActionFailure::tooLong);
}

}  // namespace

ScriptActionsObject::ScriptActionsObject(AppModel& model, QObject* parent) : QObject(parent), model_(model) {}

// Works only while a slot is handling a bus call, since the reply goes to that call's sender. Qt
// then ignores whatever the slot returns, so callers can return an empty value after it.
void ScriptActionsObject::fail(const std::string& name, const std::string& text) {
    sendErrorReply(QString::fromLatin1(ScriptBus::errorPrefix) + QString::fromStdString(name),
                   QString::fromStdString(text));
}

// Must be called inside the slot: setDelayedReply keeps Qt from replying when the slot returns.
// The closure holds its own copies of the connection and the message, because the context is valid
// only during the call. Called with nullopt it sends an empty reply, called with a text it sends
// the error "Failed" with that text; until it is called, the script keeps waiting.
std::function<void(const std::optional<std::string>&)> ScriptActionsObject::answerLater() {
    setDelayedReply(true);
    return [bus = connection(), call = message()](const std::optional<std::string>& failure) {
        bus.send(failure ? call.createErrorReply(QString::fromLatin1(ScriptBus::errorPrefix) + QStringLiteral("Failed"),
                                                 QString::fromStdString(*failure))
                         : call.createReply());
    };
}

// When this returns false the error reply has already been sent, so the caller just returns and
// must not send another.
bool ScriptActionsObject::ready() {
    if (model_.isStarted()) return true;
    fail(std::string(ActionFailures::name(ActionFailure::notReady)), ActionFailures::text(ActionFailure::notReady));
    return false;
}

void ScriptActionsObject::OpenURLs(const QStringList& urls) {
    try {
        refuseLong(urls);
        if (!ready()) return;
        // webLinks runs once, before the loop body, so an ActionError it throws leaves no link of
        // the call routed.
        for (const auto& url : ScriptActions::webLinks(strings(urls)))
            model_.routing().receive({.url = url, .sourceApp = std::string(ScriptActions::source)});
    } catch (const ActionError& error) {
        fail(std::string(ActionFailures::name(error.failure)), error.what());
    }
}

void ScriptActionsObject::OpenURLInBrowser(const QString& url, const QString& browser, bool privateWindow) {
    try {
        refuseLong({url});
        if (!ready()) return;
        const URL link = ScriptActions::webLink(url.toStdString());
        const BrowserTarget target = ScriptActions::target(browser.toStdString(), privateWindow);
        // The link and the target are worked out before answerLater() runs, so a failure in either
        // is answered by the catch alone and the reply is not yet left to the callback.
        model_.open(link, target, std::string(ScriptActions::source), answerLater());
    } catch (const ActionError& error) {
        fail(std::string(ActionFailures::name(error.failure)), error.what());
    }
}

void ScriptActionsObject::OpenBrowser(const QString& browser, bool privateWindow) {
    if (!ready()) return;
    try {
        const BrowserTarget target = ScriptActions::target(browser.toStdString(), privateWindow);
        model_.openBrowser(target, answerLater());
    } catch (const ActionError& error) {
        fail(std::string(ActionFailures::name(error.failure)), error.what());
    }
}

QString ScriptActionsObject::RemoveTracking(const QString& url) {
    try {
        // There is no ready() check here: the work is on the text alone, so it also succeeds while
        // the model is still starting.
        refuseLong({url});
        return QString::fromStdString(ScriptActions::removeTracking(url.toStdString()));
    } catch (const ActionError& error) {
        fail(std::string(ActionFailures::name(error.failure)), error.what());
        return {};
    }
}

QString ScriptActionsObject::GetAlternativeBrowser() {
    if (!ready()) return {};
    const auto& alternative = model_.config().settings().alternativeBrowser;
    return alternative ? QString::fromStdString(TargetEntities::id(*alternative)) : QString();
}

void ScriptActionsObject::SetAlternativeBrowser(const QString& browser) {
    if (!ready()) return;
    // The empty id is dealt with before the target lookup, so clearing the choice cannot fail on
    // an id that names no browser.
    if (browser.isEmpty()) {
        model_.setAlternativeBrowser(std::nullopt);
        return;
    }
    try {
        // The alternative browser is stored without the private flag, hence the fixed false.
        model_.setAlternativeBrowser(ScriptActions::target(browser.toStdString(), false));
    } catch (const ActionError& error) {
        fail(std::string(ActionFailures::name(error.failure)), error.what());
    }
}

BusTargets ScriptActionsObject::Targets() {
    if (!ready()) return {};
    return busTargets(TargetEntities::suggested(model_.config().catalog(), model_.config().settings()));
}

BusTargets ScriptActionsObject::Resolve(const QStringList& ids) {
    if (!ready()) return {};
    // Looks the ids up in the catalog alone; unlike Targets, the settings play no part.
    return busTargets(TargetEntities::resolve(strings(ids), model_.config().catalog()));
}

FocusFilterObject::FocusFilterObject(AppModel& model, std::function<DesktopHandlers()> handlers, QObject* parent)
    : QObject(parent), model_(model), handlers_(std::move(handlers)) {}

void FocusFilterObject::Set(const QString& browser, bool alwaysUse) {
    // An empty id becomes nullopt before FocusFilter sees it. The update below captures the result
    // by reference, so it has to run before Set returns.
    auto value = FocusFilter::value(browser.isEmpty() ? std::nullopt : std::optional(browser.toStdString()), alwaysUse);
    model_.updateSettings([&](AppSettings& settings) { settings.focusDefault = value; });
}

BusTargets FocusFilterObject::Targets() {
    // The handlers are asked for anew on each call, here and in Resolve, so the list follows the
    // desktop's state at that moment and not the one at construction.
    return busTargets(FocusFilter::available(model_.config().paths(), handlers_()));
}

BusTargets FocusFilterObject::Resolve(const QStringList& ids) {
    return busTargets(FocusFilter::resolve(strings(ids), FocusFilter::available(model_.config().paths(), handlers_())));
}

ScriptService::ScriptService(AppModel& model, std::function<DesktopHandlers()> handlers, QObject* parent)
    : QObject(parent), actions_(model), focus_(model, std::move(handlers)) {
    // Qt can marshal the slots' BusTargets results only once these types are registered, so this
    // has to come before publish() exports the objects.
    qDBusRegisterMetaType<BusTarget>();
    qDBusRegisterMetaType<BusTargets>();
}

ScriptService::~ScriptService() {
    // bus_ is set only by a publish() that fully succeeded, so otherwise there is nothing to
    // withdraw. This body runs before the members are destroyed, so both objects leave the bus
    // while they still exist.
    if (!bus_) return;
    bus_->unregisterObject(QString::fromLatin1(ScriptBus::actionsPath));
    bus_->unregisterObject(QString::fromLatin1(ScriptBus::focusPath));
    bus_->unregisterService(QString::fromLatin1(ScriptBus::service));
}

bool ScriptService::publish(QDBusConnection bus, std::string* error) {
    if (!bus.isConnected()) {
        if (error) *error = "no session bus";
        return false;
    }
    // Every public slot of the two objects becomes callable from the bus, so adding one extends
    // the interface; ready() and fail() stay off it because they are not slots.
    const auto options = QDBusConnection::ExportAllSlots;
    // The second registration is tried only if the first succeeded, so when it fails the Actions
    // object is already exported and is taken back below.
    if (!bus.registerObject(QString::fromLatin1(ScriptBus::actionsPath), &actions_, options) ||
        !bus.registerObject(QString::fromLatin1(ScriptBus::focusPath), &focus_, options)) {
        if (error) *error = "cannot publish the objects: " + bus.lastError().message().toStdString();
        bus.unregisterObject(QString::fromLatin1(ScriptBus::actionsPath));
        return false;
    }
    // The name comes last, so a client that finds it also finds both objects. If it is refused,
    // both exports are undone and the caller is left with nothing half published.
    if (!bus.registerService(QString::fromLatin1(ScriptBus::service))) {
        if (error)
            *error =
                std::string("the name ") + ScriptBus::service +
                " is taken (another QuillGate with another data folder?): " + bus.lastError().message().toStdString();
        bus.unregisterObject(QString::fromLatin1(ScriptBus::actionsPath));
        bus.unregisterObject(QString::fromLatin1(ScriptBus::focusPath));
        return false;
    }
    bus_ = bus;
    return true;
}

}  // namespace qg
