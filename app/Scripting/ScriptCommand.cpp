/*
 * Carries out one parsed command line and returns the process's exit status, with results on
 * stdout and failures on stderr. Help, tracking removal and the list of Focus targets are answered
 * in this process. For the other verbs it first finds out whether an instance is running for the
 * data folder. Setting or clearing Focus then goes to that instance, or straight into the settings
 * file when none runs, while the remaining verbs need an instance that answers on the session bus.
 */
#include "app/Scripting/ScriptCommand.hpp"

#include "Actions/FocusFilter.hpp"
#include "Actions/ScriptActions.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/DecodingError.hpp"
#include "Support/L10n.hpp"
#include "app/Platform/InstanceServer.hpp"
#include "app/Platform/ScreenLock.hpp"
#include "app/Scripting/ScriptService.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QVariant>

#include <unistd.h>

#include <cstdio>

namespace qg {

namespace {

using Verb = ScriptCommandLine::Verb;

// Returns the exit status 1, so a caller can report and leave in one statement.
int failed(const std::string& text) {
    std::fprintf(stderr, "quillgate: %s\n", text.c_str());
    return 1;
}

// How the instance of this data folder can be reached.
enum class Instance { reachable, unreachable, starting, none };

// The bus is asked first, since a registered service can take calls. Failing that, the data
// folder's lock decides: if it can be taken here, no instance runs. If it is held, an instance
// exists that either has not registered its service yet (a bus is there) or cannot be called at
// all (no bus).
Instance findInstance(const QuillgatePaths& paths) {
    if (ScreenLock::hasSessionBus()) {
        auto bus = QDBusConnection::sessionBus();
        if (bus.isConnected() && bus.interface()->isServiceRegistered(QString::fromLatin1(ScriptBus::service)))
            return Instance::reachable;
    }
    const InstanceChannel channel = InstanceChannel::forDataFolder(paths.root);
    std::string error;
    // A channel that cannot be prepared counts as no instance, and the error text is dropped.
    if (!channel.prepare(&error)) return Instance::none;
    auto lock = SingleInstance::tryLock(channel);
    if (lock.held()) {
        // The lock was taken just to probe; it is given back at once so that it does not keep an
        // instance from starting.
        lock.release();
        return Instance::none;
    }
    return ScreenLock::hasSessionBus() ? Instance::starting : Instance::unreachable;
}

// One call of the service; the reply's arguments, or nothing with the failure printed.
std::optional<QList<QVariant>> call(const char* path, const char* interface, const char* method,
                                    const QList<QVariant>& arguments) {
    auto message = QDBusMessage::createMethodCall(QString::fromLatin1(ScriptBus::service), QString::fromLatin1(path),
                                                  QString::fromLatin1(interface), QString::fromLatin1(method));
    message.setArguments(arguments);
    // A launch may take its time; the router gives up on a browser well before this.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 120000);
    // A timeout or a missing service also comes back as an error message, so this one test covers
    // them.
    if (reply.type() == QDBusMessage::ErrorMessage) {
        failed(reply.errorMessage().toStdString());
        return std::nullopt;
    }
    // A method without results gives an empty list, which is still a success: callers must test
    // the optional, not the list.
    return reply.arguments();
}

int printTargets(const BusTargets& targets) {
    for (const auto& target : targets)
        std::printf("%s\t%s\n", target.id.toUtf8().constData(), target.name.toUtf8().constData());
    return 0;
}

// Qt hands over an array of structures still packed in a QDBusArgument, so it is unpacked here by
// its stream operator.
BusTargets targetsOf(const QVariant& value) {
    BusTargets targets;
    qvariant_cast<QDBusArgument>(value) >> targets;
    return targets;
}

// The Focus default set or cleared, by the instance or in settings.json.
int focus(const ScriptCommandLine& line, const QuillgatePaths& paths, Instance instance) {
    // Worked out for each route, as the confirmation printed at the end needs it too. An empty
    // value means that the default is cleared.
    const auto value = FocusFilter::value(line.target, line.alwaysUse);
    if (instance == Instance::reachable) {
        // D-Bus has no null string, so a missing target travels as an empty one.
        if (!call(ScriptBus::focusPath, ScriptBus::focusInterface, "Set",
                  {QString::fromStdString(line.target.value_or("")), line.alwaysUse}))
            return 1;
    } else if (instance == Instance::none) {
        // The file is written from here just when no instance was found. If one is starting or out
        // of reach, the command fails instead of changing settings beside it.
        try {
            FocusFilter::applyToFile(paths.settings(), value);
        } catch (const DecodingError& error) {
            return failed("settings.json: " + std::string(error.what()) + "\nThe Focus browser was not set.");
        } catch (const FileError& error) {
            return failed("settings.json: " + std::string(error.what()) + "\nThe Focus browser was not set.");
        }
    } else {
        return failed(instance == Instance::starting ? ActionFailures::text(ActionFailure::notReady)
                                                     : L10n::tr("QuillGate runs without a session bus to reach it."));
    }
    std::optional<TargetEntity> chosen;
    // Reads the line's target without a check, so a value must never come without a target.
    if (value) {
        const auto available = FocusFilter::available(paths, DesktopHandlers::current());
        const auto found = FocusFilter::resolve({*line.target}, available);
        // A target that is not among the available ones is shown by its id and description. This
        // affects the printed text alone, as the setting has already been made.
        chosen = found.empty() ? TargetEntity{*line.target, value->target.description()} : found.front();
    }
    const auto display = FocusFilter::display(chosen, line.alwaysUse);
    std::printf("%s%s%s\n", display.title.c_str(), display.subtitle ? ": " : "", display.subtitle.value_or("").c_str());
    return 0;
}

}  // namespace

int ScriptCommand::run(const ScriptCommandLine& line, const QuillgatePaths& paths) {
    qDBusRegisterMetaType<BusTarget>();
    qDBusRegisterMetaType<BusTargets>();
    switch (line.verb) {
    case Verb::help: std::fputs(ScriptCommandLine::usage().c_str(), stdout); return 0;
    case Verb::removeTracking:
        try {
            // Relies on the parsed line holding at least one URL for this verb.
            std::printf("%s\n", ScriptActions::removeTracking(line.urls.front()).c_str());
            return 0;
        } catch (const ActionError& error) {
            return failed(error.what());
        }
    case Verb::focusTargets: {
        for (const auto& entity : FocusFilter::available(paths, DesktopHandlers::current()))
            std::printf("%s\t%s\n", entity.id.c_str(), entity.name.c_str());
        return 0;
    }
    default: break;
    }

    const Instance instance = findInstance(paths);
    // Handled before the checks below because Focus can also be set with no instance running. Past
    // those checks the instance is reachable.
    if (line.verb == Verb::focusSet || line.verb == Verb::focusClear) return focus(line, paths, instance);
    if (instance == Instance::none) return failed(L10n::tr("QuillGate is not running."));
    if (instance == Instance::starting) return failed(ActionFailures::text(ActionFailure::notReady));
    if (instance == Instance::unreachable) return failed(L10n::tr("QuillGate runs without a session bus to reach it."));

    const auto target = QString::fromStdString(line.target.value_or(""));
    std::optional<QList<QVariant>> reply;
    switch (line.verb) {
    case Verb::openURLs: {
        QStringList urls;
        for (const auto& url : line.urls) urls << QString::fromStdString(url);
        // The whole list is one argument of the call, an array of strings, not one argument for
        // each URL.
        reply = call(ScriptBus::actionsPath, ScriptBus::actionsInterface, "OpenURLs", {urls});
        break;
    }
    case Verb::openURL:
        reply = call(ScriptBus::actionsPath, ScriptBus::actionsInterface, "OpenURLInBrowser",
                     {QString::fromStdString(line.urls.front()), target, line.privateWindow});
        break;
    case Verb::openBrowser:
        reply = call(ScriptBus::actionsPath, ScriptBus::actionsInterface, "OpenBrowser", {target, line.privateWindow});
        break;
    case Verb::getAlternative:
        reply = call(ScriptBus::actionsPath, ScriptBus::actionsInterface, "GetAlternativeBrowser", {});
        // Having no alternative browser is not a failure: nothing is printed and the status stays
        // 0.
        if (reply && !reply->isEmpty() && !reply->front().toString().isEmpty())
            std::printf("%s\n", reply->front().toString().toUtf8().constData());
        break;
    case Verb::setAlternative:
        reply = call(ScriptBus::actionsPath, ScriptBus::actionsInterface, "SetAlternativeBrowser", {target});
        break;
    case Verb::targets:
        reply = call(ScriptBus::actionsPath, ScriptBus::actionsInterface, "Targets", {});
        if (reply && !reply->isEmpty()) printTargets(targetsOf(reply->front()));
        break;
    default: break;
    }
    // The status tells whether the call was answered, not what the answer held. When it was not,
    // the reason has already been printed by the call helper.
    return reply ? 0 : 1;
}

}  // namespace qg
