#include "Actions/ScriptCommandLine.hpp"
#include "Input/LaunchOptions.hpp"
#include "Model/ActivationToken.hpp"
#include "Model/AppIdentity.hpp"
#include "OpenTabs/ScriptRunner.hpp"
#include "Reports/CrashHandler.hpp"
#include "Reports/CrashReports.hpp"
#include "SettingsPanes/FormText.hpp"
#include "SettingsPanes/IndexStatus.hpp"
#include "Setup/EarlyIndex.hpp"
#include "Setup/StartAttempts.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/L10n.hpp"
#include "Support/RegularFile.hpp"
#include "app/Brand/AppInfo.hpp"
#include "app/Desktop/DesktopBackground.hpp"
#include "app/Desktop/DesktopIntegration.hpp"
#include "app/Desktop/DesktopLaunchChecks.hpp"
#include "app/Desktop/DesktopParts.hpp"
#include "app/Desktop/DesktopShellWindows.hpp"
#include "app/Intake/AppDelegate.hpp"
#include "app/Intake/LaunchIntake.hpp"
#include "app/Model/AppModel.hpp"
#include "app/Picker/PickerIcons.hpp"
#include "app/Platform/InterfaceFlags.hpp"
#include "app/Platform/LinuxWorkspace.hpp"
#include "app/Platform/ScreenLock.hpp"
#include "app/Platform/SingleInstance.hpp"
#include "app/Platform/StopSignals.hpp"
#include "app/Scripting/ScriptCommand.hpp"
#include "app/Scripting/ScriptService.hpp"
#include "app/Shell/ProblemReporter.hpp"
#include "app/Shell/TrayMenu.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QThreadPool>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

using namespace qg;

namespace {

constexpr auto handOverLimit = std::chrono::seconds(10);
// How often an instance that stops while a launch is handed over is followed by another.
constexpr int maxRestarts = 3;
// A new instance has to start up before it takes the links.
constexpr auto startLimit = std::chrono::seconds(30);
// When the tray icon of an instance started for links appears: a moment after the first
// link was routed (the picker has been drawn by then), and at the latest a while after the start.
constexpr auto trayAfterLink = std::chrono::milliseconds(200);
constexpr auto trayLatest = std::chrono::seconds(2);
// A start that began without links counts as through this long after launching.
constexpr auto startSettled = std::chrono::seconds(5);
// Asked to stop, the instance waits this long at most for the links being routed.
constexpr auto stopLimit = std::chrono::seconds(5);
constexpr auto stopPoll = std::chrono::milliseconds(20);

std::string workingDirectory() {
    std::error_code ec;
    auto path = std::filesystem::current_path(ec);
    return ec ? std::string("/") : path.string();
}

// The error output file, opened without waiting (a named pipe in its place never blocks)
// and only when it is a regular file; -1 otherwise, and the caller is told.
int openErrorOutput(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "quillgate: error output not kept: %s: %s\n", file.c_str(), std::strerror(errno));
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fprintf(stderr, "quillgate: error output not kept: %s is %s, not a regular file\n", file.c_str(),
                     RegularFile::kindOf(info.st_mode));
        ::close(fd);
        return -1;
    }
    if (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Leaves the caller's session and terminal: the instance outlives the process group
// it was started in. The error output goes to a file in the data folder.
void detach(const QuillgatePaths& paths) {
    ::setsid();
    if (::chdir("/") != 0) std::perror("quillgate: /");
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int errors = -1;
    try {
        AtomicFile::createFolder(paths.root);
        errors = openErrorOutput(paths.errorOutput());
    } catch (const FileError&) {}  // no data folder: the error output goes nowhere
    const int output = errors >= 0 ? errors : null;
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    if (output >= 0) {
        ::dup2(output, STDOUT_FILENO);
        ::dup2(output, STDERR_FILENO);
    }
    if (errors >= 0) ::close(errors);
    if (null >= 0) ::close(null);
}

// What the new instance wrote before it ended, for the process that started it.
void showErrorOutput(const QuillgatePaths& paths) {
    try {
        auto text = AtomicFile::read(paths.errorOutput());
        if (text && !text->empty()) std::fputs(text->substr(0, 4096).c_str(), stderr);
    } catch (const FileError&) {}  // unreadable: where it is is said below
    std::fprintf(stderr, "quillgate: its error output is in %s\n", paths.errorOutput().c_str());
}

}  // namespace

// `quillgate [--login] [--foreground] [LINK...]`: the first process of a data folder
// runs the application; a later one hands its links to it and exits.
int main(int argc, char** argv) {
    std::string error;
    const auto options = LaunchOptions::parse(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!options) {
        std::fprintf(stderr, "quillgate: %s\nTry 'quillgate --help' for more information.\n", error.c_str());
        return 2;
    }
    if (options->action == LaunchOptions::Action::help) {
        std::fputs(LaunchOptions::usage().c_str(), stdout);
        std::fputs(("\n" + ScriptCommandLine::usage()).c_str(), stdout);
        return 0;
    }
    if (options->action == LaunchOptions::Action::version) {
        std::printf("quillgate %s\n", QG_VERSION);
        return 0;
    }
    if (options->action == LaunchOptions::Action::command) {
        auto line = ScriptCommandLine::parse(options->command, &error);
        if (!line) {
            std::fprintf(stderr, "quillgate: %s\nTry 'quillgate --help' for more information.\n", error.c_str());
            return 2;
        }
        int qtArgc = 1;
        QCoreApplication app(qtArgc, argv);
        return ScriptCommand::run(*line, QuillgatePaths::defaultPaths());
    }
    // The id the launching program chose, else a new one; not passed on to what this process starts.
    const char* givenID = std::getenv(SingleInstance::launchIDVariable);
    ForwardedLaunch launch{workingDirectory(), options->links,
                           givenID && *givenID && std::strlen(givenID) <= HandOff::maxID ? givenID : HandOff::newID(),
                           ActivationToken::fromEnvironment()};
    ::unsetenv(SingleInstance::launchIDVariable);
    if (!HandOff::encode(launch, &error)) {
        std::fprintf(stderr, "quillgate: %s\n", error.c_str());
        return 2;
    }

    const QuillgatePaths paths = QuillgatePaths::defaultPaths();
    const InstanceChannel channel = InstanceChannel::forDataFolder(paths.root);
    if (!channel.prepare(&error)) {
        std::fprintf(stderr, "quillgate: %s\n", error.c_str());
        return 1;
    }
    int lock = SingleInstance::tryLock(channel);
    // Another instance runs for this data folder: it takes the links. Should it stop
    // meanwhile, this process may become the next one.
    for (int attempt = 0; lock < 0; ++attempt) {
        const auto result = SingleInstance::handOver(channel, launch, paths.inbox(), handOverLimit, &error);
        if (result == SingleInstance::HandOverResult::taken) return 0;
        if (result == SingleInstance::HandOverResult::failed || attempt == maxRestarts) {
            std::fprintf(stderr, "quillgate: %s\n", error.c_str());
            return 1;
        }
        lock = SingleInstance::tryLock(channel);
    }

    // Started for links, the instance goes on in a process of its own, and this one
    // hands it the links as any later launch does and returns.
    bool detached = false;
    int listener = -1;
    if (!launch.arguments.empty() && !options->foreground) {
        // The socket listens from here on: the links are handed over at once and wait
        // in its queue until the new instance reads them (it opens the socket itself
        // when this fails).
        listener = InstanceServer::openListener(channel);
        std::fflush(nullptr);
        const pid_t instance = ::fork();
        if (instance > 0) {
            ::close(lock);  // the new instance holds it, and the socket
            if (listener >= 0) ::close(listener);
            if (SingleInstance::forward(channel, launch, startLimit, &error, instance)) return 0;
            // Kept before the new instance stopped: the next start opens them.
            if (LaunchInbox::fileHolds(paths.inbox(), launch.id)) return 0;
            std::fprintf(stderr, "quillgate: %s\n", error.c_str());
            showErrorOutput(paths);
            return 1;
        }
        if (instance < 0)
            std::perror("quillgate: cannot start in the background");
        else {
            detach(paths);
            launch.arguments.clear();
            detached = true;
        }
    }
    SingleInstance::recordOwner(lock);
    // Writes that an earlier instance did not finish left their temporary files.
    for (const auto& document : paths.documents()) AtomicFile::removeLeftovers(document);
    // The data folder holds visited links: private before anything is written in it. One
    // named by QUILLGATE_HOME keeps its own permissions; the files of ours in it do not.
    try {
        const char* named = std::getenv("QUILLGATE_HOME");
        paths.makePrivate(!(named && *named));
    } catch (const FileError& problem) {
        std::fprintf(stderr, "quillgate: %s\n", problem.what());
    }
    // From here on this process is the data folder's instance: a crash leaves a report
    // that the next start offers to send.
    if (!CrashHandler::install(CrashReports::directory(paths), AppInfo::version() + " (" + AppInfo::build() + ")"))
        std::fprintf(stderr, "quillgate: crash reports cannot be written to %s\n",
                     CrashReports::directory(paths).c_str());

    // Without a display the application still routes and logs links.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Reading the browsers' data needs no window system: it begins while Qt starts.
    // The workspace's own X connection is made while Qt starts.
    X11Desktop::Opening x11;
    auto indexProgress = std::make_shared<IndexProgress>();
    auto earlyIndex = EarlyIndex::begin(paths, indexProgress);
    // One application id on every window (WM_CLASS "quillgate", "QuillGate"), whatever
    // name the program was started by: window managers' rules match it.
    char program[] = "quillgate";
    char nameOption[] = "-name";
    char* qtArgv[] = {argv[0], nameOption, program, nullptr};
    int qtArgc = 3;
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("QuillGate"));
    QApplication::setApplicationVersion(QStringLiteral(QG_VERSION));
    QApplication::setDesktopFileName(QString::fromLatin1(AppIdentity::desktopID));
    QApplication::setQuitOnLastWindowClosed(false);
    // From here on a stop asked for (kill, Ctrl+C, the session's end) ends the instance in
    // order, once the event loop runs: see below.
    StopSignals stopSignals;
    // Quitting waits for no desktop helper: whatever still runs one (a status read, a
    // listing) sees it killed and ends, and so does one that would start one later.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { ScriptRunner::endAll(); });
    // The first text a window lays out waits for the font database, which is filled on a
    // worker meanwhile (it is shared between threads; font caches are not).
    QThreadPool::globalInstance()->start([] {
        (void)QFontDatabase::families();
        QFontMetrics(QApplication::font()).horizontalAdvance(QStringLiteral("x"));
    });

    // Serving begins before the model is made, so a link handed over is read, its sender
    // identified and the link kept while the rest starts; what the server announces
    // reaches the connections below once the event loop runs.
    auto inbox = std::make_shared<LaunchInbox>(paths.inbox());
    if (inbox->loadError()) std::fprintf(stderr, "quillgate: %s\n", inbox->loadError()->c_str());
    const auto leftOver = inbox->entries();
    InstanceServer server(channel, inbox);
    if (!server.listen(&error, listener)) {
        std::fprintf(stderr, "quillgate: cannot take links from later launches: %s\n", error.c_str());
        return 1;
    }

    LinuxWorkspace workspace(std::move(x11));
    auto defaults = std::make_shared<InterfaceFlags>();
    AppModel::Parts parts;
    addDesktopParts(parts);
    parts.integration = std::make_unique<DesktopIntegration>(DesktopIntegration::current(), *defaults);
    parts.defaults = defaults;
    auto background = std::make_shared<DesktopBackground>(paths, indexProgress);
    background->setEarlyIndex(std::move(earlyIndex));
    parts.background = background;
    AppModel model(paths, workspace, std::move(parts));
    // Started for a link, the default-status read waits like the tray icon below: the
    // desktop's helpers it runs would compete with the picker.
    const bool launchedToOpen = detached || !launch.arguments.empty();
    if (launchedToOpen) model.services().deferFirstStatusRead();
    // Load errors also go to the error output; the model tells the user with a desktop notification.
    ModelConfig& config = model.config();
    // Two starts in a row that ended before they were through may have been brought down
    // by the rules: this one goes without them.
    StartAttempts attempts(paths.startAttempts());
    if (attempts.begin() == StartAttempts::crashesBeforeRulesAreLeftOut)
        config.leaveRulesUnreadOnce(
            L10n::tr("QuillGate stopped twice in a row while it was starting, so this time it did not read this "
                     "file: its rules may be what stopped it."));
    QObject::connect(&config, &ModelConfig::loadErrorsChanged, [&config] {
        for (const auto& line : config.loadErrors()) std::fprintf(stderr, "quillgate: %s\n", line.c_str());
    });
    // So do the browser files the Signals tab lists as unread, each once.
    std::set<std::string> unreadSources;
    QObject::connect(&model.routing(), &RoutingHost::indexChanged, [&model, &unreadSources] {
        for (std::string_view line : IndexStatus::issueLines(model.routing().index(), model.config().catalog())) {
            if (line.starts_with(FormText::warning)) line.remove_prefix(FormText::warning.size());
            if (unreadSources.emplace(line).second)
                std::fprintf(stderr, "quillgate: not read: %.*s\n", int(line.size()), line.data());
        }
    });

    // The hot keys reach the shell's windows, which exist before the model starts.
    ProblemReporter reporter(model, *defaults, paths);
    DesktopShellWindows windows(model, workspace, &reporter);
    background->setHotKeyActions([&windows] { windows.showLauncher(); }, [&windows] { windows.bounceFrontTab(); });
    model.setHotKeyCommands([&windows] { windows.showLauncher(); }, [&windows] { windows.bounceFrontTab(); });
    // The application is put together: the delegate starts the model.
    DesktopLaunchChecks checks(model, *defaults, &reporter);
    AppDelegate delegate(model, workspace, checks, *defaults);
    // Started for a link, the tray icon waits until that link has been taken care of:
    // building it and its menu would hold up the picker.
    std::unique_ptr<TrayMenu> tray;
    const auto showTray = [&tray, &model, &windows] {
        if (!tray) tray = std::make_unique<TrayMenu>(model, windows);
        model.services().readDeferredStatus();
    };
    if (launchedToOpen) {
        QObject::connect(
            &model.routing(), &RoutingHost::linkRouted, &app,
            [&app, showTray] { QTimer::singleShot(trayAfterLink, &app, showTray); }, Qt::SingleShotConnection);
        QTimer::singleShot(trayLatest, &app, showTray);
    } else {
        showTray();
    }
    LaunchIntake intake(delegate, model, inbox);
    // Scripts and the Focus filter reach the model over the session bus.
    ScriptService scripts(model, [] { return DesktopHandlers::current(); });
    if (ScreenLock::hasSessionBus() && !scripts.publish(QDBusConnection::sessionBus(), &error))
        std::fprintf(stderr, "quillgate: no actions for scripts on the session bus: %s\n", error.c_str());
    QObject::connect(&server, &InstanceServer::arriving, &intake, &LaunchIntake::arriving);
    QObject::connect(&server, &InstanceServer::received, &intake, &LaunchIntake::take);
    QObject::connect(&server, &InstanceServer::inboxFailed, &config, [&config, &paths](const std::string& problem) {
        config.reportUnkeptLinks(paths.inbox(), problem);
    });
    // While the first link is routed, the browser icons its picker would show are looked up.
    QObject::connect(
        &server, &InstanceServer::received, &app,
        [&model] {
            std::vector<std::string> browsers;
            for (const auto& browser : model.config().catalog().browsers) browsers.push_back(browser.definition.id);
            PickerIcons::prepare(browsers);
        },
        Qt::SingleShotConnection);

    // Asked to stop: no more launches are taken, the links being routed are opened (or
    // their opening noted) and logged, at most for a while; then the log is written, the
    // inbox cleared of what was done, and the process ends. A second request ends it at once.
    QObject::connect(&stopSignals, &StopSignals::requested, &app, [&app, &server, &model](int signal, bool repeated) {
        if (repeated) {
            QApplication::exit(0);
            return;
        }
        std::fprintf(stderr, "quillgate: stopping (signal %d)\n", signal);
        server.stop();
        auto* waiting = new QTimer(&app);
        QObject::connect(waiting, &QTimer::timeout, &app, [&model] {
            if (model.routing().linksInFlight() == 0) QApplication::quit();
        });
        waiting->start(stopPoll);
        QTimer::singleShot(stopLimit, &app, [] { QApplication::quit(); });
    });

    delegate.startingUp(options->login);
    if (!launch.arguments.empty()) {
        // The links of the starting command line arrive before launching has finished.
        Sender sender = SenderIdentity::identify(getppid(), DesktopIndex::load(DesktopIndex::applicationFolders()));
        delegate.handleLaunch(launch, sender);
    }
    intake.replay(leftOver);
    delegate.startedUp(launchedToOpen);
    // The start is through once the links it began with are routed (the rules have been
    // read and used by then), or a while after launching when it began with none.
    const auto startThrough = [&model, &attempts] {
        if (model.routing().linksInFlight() == 0) attempts.finished();
        return model.routing().linksInFlight() == 0;
    };
    auto* startWatch = new QObject(&app);
    QObject::connect(&model.routing(), &RoutingHost::linkRouted, startWatch, [startWatch, startThrough] {
        if (startThrough()) startWatch->deleteLater();
    });
    QTimer::singleShot(startSettled, startWatch, [startWatch, startThrough] {
        if (startThrough()) startWatch->deleteLater();
    });
    const int status = QApplication::exec();
    attempts.finished();  // asked to quit, even early: no crash
    return status;
}
