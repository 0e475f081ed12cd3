#include "app/Desktop/DesktopInstance.hpp"

#include "Context/StartupID.hpp"
#include "Model/AppIdentity.hpp"
#include "OpenTabs/ScriptRunner.hpp"
#include "SettingsPanes/FormText.hpp"
#include "SettingsPanes/IndexStatus.hpp"
#include "Setup/EarlyIndex.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/L10n.hpp"
#include "app/Brand/AppInfo.hpp"
#include "app/Brand/BrandMark.hpp"
#include "app/Desktop/DesktopBackground.hpp"
#include "app/Desktop/DesktopIntegration.hpp"
#include "app/Desktop/DesktopLaunchChecks.hpp"
#include "app/Desktop/DesktopParts.hpp"
#include "app/Desktop/DesktopShellWindows.hpp"
#include "app/Intake/AppDelegate.hpp"
#include "app/Intake/LaunchIntake.hpp"
#include "app/Model/AppModel.hpp"
#include "app/Picker/PickerIcons.hpp"
#include "app/Platform/AccessibleControls.hpp"
#include "app/Platform/DesktopPlatform.hpp"
#include "app/Platform/FocusRing.hpp"
#include "app/Platform/InstanceServer.hpp"
#include "app/Platform/InterfaceFlags.hpp"
#include "app/Platform/ScreenLock.hpp"
#include "app/Platform/StopSignals.hpp"
#include "app/Scripting/ScriptService.hpp"
#include "app/Shell/ProblemReporter.hpp"
#include "app/Shell/TrayMenu.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace qg {

namespace {

// When the tray icon of an instance started for links appears: a moment after the first
// link was routed (the picker has been drawn by then), and at the latest a while after the start.
constexpr auto trayAfterLink = std::chrono::milliseconds(200);
constexpr auto trayLatest = std::chrono::seconds(2);
// A start that began without links counts as through this long after launching.
constexpr auto startSettled = std::chrono::seconds(5);
// Asked to stop, the instance waits this long at most for the links being routed.
constexpr auto stopLimit = std::chrono::seconds(5);
constexpr auto stopPoll = std::chrono::milliseconds(20);
// How often the lock file is looked at: a launch waits for the instance longer than this.
constexpr auto lockCheck = std::chrono::seconds(1);

}  // namespace

DesktopInstance::DesktopInstance(Start start, const char* program) : start_(std::move(start)), program_(program) {}

DesktopInstance::~DesktopInstance() = default;

bool DesktopInstance::launchedToOpen() const { return start_.detached || !start_.launch.arguments.empty(); }

int DesktopInstance::run() {
    beginEarlyWork();
    startQt();
    if (!serve()) return 1;
    assembleModel();
    reportLoadProblems();
    assembleWindows();
    connectIntake();
    showTrayWhenIdle();
    stopOnSignals();
    keepLock();
    launch();
    watchStartThrough();
    const int status = QApplication::exec();
    attempts_->finished();  // asked to quit, even early: no crash
    return status;
}

void DesktopInstance::beginEarlyWork() {
    // Without a display the application still routes and logs links; the workspace's
    // own connection to the desktop is made while Qt starts.
    DesktopPlatform::current().prepare();
    // Reading the browsers' data needs no window system: it begins while Qt starts.
    indexProgress_ = std::make_shared<IndexProgress>();
    earlyIndex_ = EarlyIndex::begin(start_.paths, indexProgress_);
}

namespace {

// Gives the windows their icon once the first of them is on the screen: the icon is drawn
// from its picture file in every size a window system asks for, which would delay the
// first window (the picker of the link that started the program) by more than its own
// text takes. Windows shown before get the icon too.
class WindowIconOnceShown : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && watched->isWindowType()) {
            QCoreApplication::instance()->removeEventFilter(this);
            QTimer::singleShot(0, QCoreApplication::instance(),
                               [] { QApplication::setWindowIcon(BrandMark::applicationIcons()); });
            deleteLater();
        }
        return false;
    }
};

void setWindowIconOnceShown() {
    auto* app = QCoreApplication::instance();
    app->installEventFilter(new WindowIconOnceShown(app));
}

}  // namespace

void DesktopInstance::startQt() {
    // One application id on every window (WM_CLASS "quillgate", "QuillGate"), whatever
    // name the program was started by: window managers' rules match it.
    static char name[] = "quillgate";
    static char nameOption[] = "-name";
    qtArgv_ = {program_.data(), nameOption, name, nullptr};
    qtArgc_ = 3;
    app_ = std::make_unique<QApplication>(qtArgc_, qtArgv_.data());
    QApplication::setApplicationName(QStringLiteral("QuillGate"));
    QApplication::setApplicationVersion(QString::fromStdString(AppInfo::version()));
    QApplication::setDesktopFileName(QString::fromLatin1(AppIdentity::desktopID));
    setWindowIconOnceShown();
    QApplication::setQuitOnLastWindowClosed(false);
    AccessibleControls::install();
    FocusRing::install();
    // From here on a stop asked for (kill, Ctrl+C, the session's end) ends the instance in
    // order, once the event loop runs: see stopOnSignals.
    stopSignals_ = std::make_unique<StopSignals>();
    // Quitting waits for no desktop helper: whatever still runs one (a status read, a
    // listing) sees it killed and ends, and so does one that would start one later.
    QObject::connect(app_.get(), &QCoreApplication::aboutToQuit, [] { ScriptRunner::endAll(); });
    // The first text a window lays out waits for the font database, which is filled on a
    // worker meanwhile (it is shared between threads; font caches are not).
    QThreadPool::globalInstance()->start([] {
        (void)QFontDatabase::families();
        QFontMetrics(QApplication::font()).horizontalAdvance(QStringLiteral("x"));
    });
    // The first link's arrival asks the session bus whether the screen is locked, and the
    // model's notifier holds on to the bus: it is connected on a worker meanwhile (Qt
    // makes the shared connection once, under its own lock, whichever thread asks first).
    if (ScreenLock::hasSessionBus()) QThreadPool::globalInstance()->start([] { (void)QDBusConnection::sessionBus(); });
}

bool DesktopInstance::serve() {
    // Serving begins before the model is made, so a link handed over is read, its sender
    // identified and the link kept while the rest starts; what the server announces
    // reaches the connections made later once the event loop runs.
    // What the data folder cannot take (full, read-only) is kept beside the socket.
    inbox_ = std::make_shared<LaunchInbox>(start_.paths.inbox(), start_.channel.besideSocket(".inbox"));
    leftOver_ = inbox_->entries();
    server_ = std::make_unique<InstanceServer>(start_.channel, inbox_);
    std::string error;
    if (!server_->listen(&error, start_.listener)) {
        std::fprintf(stderr, "quillgate: cannot take links from later launches: %s\n", error.c_str());
        return false;
    }
    return true;
}

void DesktopInstance::assembleModel() {
    const auto& paths = start_.paths;
    workspace_ = DesktopPlatform::current().workspace();
    defaults_ = std::make_shared<InterfaceFlags>();
    AppModel::Parts parts;
    addDesktopParts(parts);
    parts.integration = std::make_unique<DesktopIntegration>(DesktopIntegration::current(), *defaults_);
    parts.defaults = defaults_;
    background_ = std::make_shared<DesktopBackground>(paths, indexProgress_);
    background_->setEarlyIndex(std::move(earlyIndex_));
    parts.background = background_;
    model_ = std::make_unique<AppModel>(paths, *workspace_, std::move(parts));
    // Beside the socket: what the data folder cannot take (full, failing) of the notes of
    // links being opened, so that a start after a kill does not open them again.
    model_->routing().keepSpareNoteIn(start_.channel.besideSocket(".opening"));
    // Started for a link, the default-status read waits like the tray icon: the desktop's
    // helpers it runs would compete with the picker.
    if (launchedToOpen()) model_->services().deferDesktopServices();
    // Two starts in a row that ended before they were through may have been brought down
    // by the rules: this one goes without them.
    attempts_ = std::make_unique<StartAttempts>(paths.startAttempts());
    if (attempts_->begin() == StartAttempts::crashesBeforeRulesAreLeftOut)
        model_->config().leaveRulesUnreadOnce(
            L10n::tr("QuillGate stopped twice in a row while it was starting, so this time it did not read this "
                     "file: its rules may be what stopped it."));
}

void DesktopInstance::assembleWindows() {
    const auto& paths = start_.paths;
    // The hot keys reach the shell's windows, which exist before the model starts.
    reporter_ = std::make_unique<ProblemReporter>(*model_, *defaults_, paths);
    windows_ = std::make_unique<DesktopShellWindows>(*model_, *workspace_, reporter_.get());
    auto* windows = windows_.get();
    background_->setHotKeyActions([windows] { windows->showLauncher(); }, [windows] { windows->bounceFrontTab(); });
    model_->setHotKeyCommands([windows] { windows->showLauncher(); }, [windows] { windows->bounceFrontTab(); });
    // The application is put together: the delegate starts the model.
    checks_ = std::make_unique<DesktopLaunchChecks>(*model_, *defaults_, reporter_.get());
    delegate_ = std::make_unique<AppDelegate>(*model_, *workspace_, *checks_, *defaults_);
}

void DesktopInstance::reportLoadProblems() {
    // Load errors also go to the error output; the model tells the user with a desktop notification.
    ModelConfig& config = model_->config();
    QObject::connect(&config, &ModelConfig::loadErrorsChanged, [&config] {
        for (const auto& line : config.loadErrors()) std::fprintf(stderr, "quillgate: %s\n", line.c_str());
    });
    // What the inbox set aside at its start (its readable launches are kept).
    if (const auto& problem = inbox_->loadError())
        config.reportLoadError(inbox_->file().filename().string(), inbox_->file(), *problem);
    // So do the browser files the Signals tab lists as unread, each once.
    QObject::connect(&model_->routing(), &RoutingHost::indexChanged, [this] {
        for (std::string_view line : IndexStatus::issueLines(model_->routing().index(), model_->config().catalog())) {
            if (line.starts_with(FormText::warning)) line.remove_prefix(FormText::warning.size());
            if (unreadSources_.emplace(line).second)
                std::fprintf(stderr, "quillgate: not read: %.*s\n", int(line.size()), line.data());
        }
    });
}

void DesktopInstance::showTrayWhenIdle() {
    // Started for a link, the tray icon waits until that link has been taken care of:
    // building it and its menu would hold up the picker. So do the desktop's services the
    // picker does without (hot keys, copied links, the default status) and the scripts'
    // service on the session bus.
    const auto showTray = [this] {
        if (tray_) return;
        tray_ = std::make_unique<TrayMenu>(*model_, *windows_);
        model_->services().startDeferred();
        publishScripts();
    };
    if (launchedToOpen()) {
        QObject::connect(
            &model_->routing(), &RoutingHost::linkRouted, app_.get(),
            [this, showTray] { QTimer::singleShot(trayAfterLink, app_.get(), showTray); }, Qt::SingleShotConnection);
        QTimer::singleShot(trayLatest, app_.get(), showTray);
    } else {
        showTray();
    }
}

void DesktopInstance::connectIntake() {
    intake_ = std::make_unique<LaunchIntake>(*delegate_, *model_, inbox_);
    // Beside the socket: a folder that outlives a killed instance, written also while the
    // data folder is read-only.
    intake_->listUnremovedIn(start_.channel.besideSocket(".routed-unwritten"));
    QObject::connect(server_.get(), &InstanceServer::arriving, intake_.get(), &LaunchIntake::arriving);
    QObject::connect(server_.get(), &InstanceServer::received, intake_.get(), &LaunchIntake::take);
    ModelConfig& config = model_->config();
    QObject::connect(server_.get(), &InstanceServer::inboxFailed, &config,
                     [this](const std::string& problem, int code, bool kept) {
                         model_->config().reportUnkeptLinks(start_.paths.inbox(), problem, code,
                                                            kept ? inbox_->spareFile() : std::filesystem::path());
                     });
    // While the first link is routed, the browser icons its picker would show are looked up.
    QObject::connect(
        server_.get(), &InstanceServer::received, app_.get(),
        [this] {
            std::vector<std::string> browsers;
            for (const auto& browser : model_->config().catalog().browsers) browsers.push_back(browser.definition.id);
            PickerIcons::prepare(browsers);
        },
        Qt::SingleShotConnection);
}

void DesktopInstance::publishScripts() {
    // Scripts and the Focus filter reach the model over the session bus.
    scripts_ = std::make_unique<ScriptService>(*model_, [] { return DesktopHandlers::current(); });
    std::string error;
    if (ScreenLock::hasSessionBus() && !scripts_->publish(QDBusConnection::sessionBus(), &error))
        std::fprintf(stderr, "quillgate: no actions for scripts on the session bus: %s\n", error.c_str());
}

void DesktopInstance::stopOnSignals() {
    // Asked to stop: no more launches are taken, the links being routed are opened (or
    // their opening noted) and logged, at most for a while; then the log is written, the
    // inbox cleared of what was done, and the process ends. A second request ends it at once.
    QObject::connect(stopSignals_.get(), &StopSignals::requested, app_.get(), [this](int signal, bool repeated) {
        if (repeated) {
            QApplication::exit(0);
            return;
        }
        std::fprintf(stderr, "quillgate: stopping (signal %d)\n", signal);
        server_->stop();
        auto* waiting = new QTimer(app_.get());
        QObject::connect(waiting, &QTimer::timeout, app_.get(), [this] {
            if (model_->routing().linksInFlight() == 0) QApplication::quit();
        });
        waiting->start(stopPoll);
        QTimer::singleShot(stopLimit, app_.get(), [] { QApplication::quit(); });
    });
}

void DesktopInstance::keepLock() {
    auto* timer = new QTimer(app_.get());
    QObject::connect(timer, &QTimer::timeout, app_.get(), [this] {
        std::string said;
        if (SingleInstance::keep(start_.lock, start_.channel, &said) && !said.empty())
            std::fprintf(stderr, "quillgate: %s\n", said.c_str());
    });
    timer->start(lockCheck);
}

void DesktopInstance::launch() {
    delegate_->startingUp(start_.login);
    // A launch an instance before kept (it stopped before it answered) comes with the
    // entries it left.
    const bool kept = std::any_of(leftOver_.begin(), leftOver_.end(), [&](const LaunchInbox::Entry& entry) {
        return !entry.launch.id.empty() && entry.launch.id == start_.launch.id;
    });
    if (!start_.launch.arguments.empty() && !kept) {
        // The links of the starting command line arrive before launching has finished.
        Sender sender;
        if (auto self = ProcessTree::read(getpid()))
            sender = SenderIdentity::identifyLaunch(*self, start_.launch.startupID,
                                                    DesktopIndex::load(DesktopIndex::applicationFolders()),
                                                    StartupID::hostName());
        delegate_->handleLaunch(start_.launch, sender);
    }
    intake_->replay(leftOver_);
    delegate_->startedUp(launchedToOpen());
}

void DesktopInstance::watchStartThrough() {
    // The start is through once the links it began with are routed (the rules have been
    // read and used by then), or a while after launching when it began with none.
    // Launches an earlier run left wait for the log's file; the start is through once they
    // are routed too.
    const auto startThrough = [this] {
        const bool through = model_->routing().linksInFlight() == 0 && !intake_->waitingForLog();
        if (through) attempts_->finished();
        return through;
    };
    auto* startWatch = new QObject(app_.get());
    QObject::connect(&model_->routing(), &RoutingHost::linkRouted, startWatch, [startWatch, startThrough] {
        if (startThrough()) startWatch->deleteLater();
    });
    QObject::connect(intake_.get(), &LaunchIntake::handedOverAgain, startWatch, [startWatch, startThrough] {
        if (startThrough()) startWatch->deleteLater();
    });
    QTimer::singleShot(startSettled, startWatch, [startWatch, startThrough] {
        if (startThrough()) startWatch->deleteLater();
    });
}

}  // namespace qg
