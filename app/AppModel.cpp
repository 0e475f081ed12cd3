/*
 * Keeps the application's settings, rules, browser catalog, signal index and log view on one
 * thread, and moves slow or ordered work off it. Routing jobs go to a pool with a single thread,
 * index builds and popularity checks to a small worker pool, and each result comes back as a
 * continuation on the model's thread, where the fields are changed and signals sent. start() has
 * to run before the router or the log is used, so the entry points that need them call it first.
 * An arriving link waits for the first index, is routed, and may end up in the picker, whose
 * answer returns through the bridge as a choice or a cancellation.
 */
#include "app/AppModel.hpp"

#include "Rules/WindowTitle.hpp"
#include "Support/L10n.hpp"
#include "LinkPrep/URLSessionShortLinkExpander.hpp"
#include "Catalog/TargetLabel.hpp"
#include "Catalog/ProcessInspector.hpp"
#include "app/Picker/PanelPickerQueue.hpp"
#include "Context/AppIdentity.hpp"
#include "app/Platform/ChildOutput.hpp"
#include "app/Platform/DesktopNotifier.hpp"
#include "Rules/RulesStore.hpp"

#include <QApplication>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>

#include <chrono>

namespace qg {

namespace {

constexpr int statusInterval = 30 * 1000;               // default-browser status
// In milliseconds, as QTimer::start takes them: 21600 * 1000 is 21,600,000, which is six hours and
// well within int.
constexpr int popularityInterval = 21600 * 1000;        // popularity-list check
// One day. A link left over from an earlier run that is older than this is marked cancelled
// instead of being offered again.
constexpr auto reofferWindow = std::chrono::seconds(86400);
// Handed to the DevTools call as its time limit. That call runs on the global pool, so waiting
// this long does not hold up routing.
constexpr auto devToolsLimit = std::chrono::seconds(10);

// Gives nullopt when stat fails, for instance because the file does not exist yet. Seconds and
// nanoseconds are added before the cast, so 5 s and 250,000,000 ns become 5.25 s, cut to the tick
// of Timestamp.
std::optional<Timestamp> modificationTime(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    return Timestamp(std::chrono::duration_cast<Timestamp::duration>(std::chrono::seconds(info.st_mtim.tv_sec) +
                                                                     std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

// Which catalog browser a running process is: by the data folder on its command
// line first, else by its desktop-entry id.
ContextTracker::BrowserIdentity identityIn(BrowserCatalog catalog) {
    // The closure owns its copy of the catalog, so a later setCatalog() does not reach it. That is
    // why reload() has to install a new identity function after loading.
    return [catalog = std::move(catalog)](pid_t pid, const std::string& bundleID) {
        std::optional<std::string> dataDir;
        // When the command line cannot be read, dataDir stays empty and the lookup has only the
        // desktop-entry id to go by.
        if (auto arguments = ProcessInspector::arguments(pid)) dataDir = ProcessInspector::userDataDir(*arguments);
        return catalog.browserID(bundleID, dataDir);
    };
}

// Sets a field and signals only on a real change, so callers can run it on every poll or refresh
// without waking listeners. The field is written before the signal, so a directly connected slot
// already reads the new value.
template <class T, class Signal>
void assign(AppModel* model, T& field, T value, Signal signal) {
    if (field == value) return;
    field = std::move(value);
    Q_EMIT(model->*signal)();
}

}  // namespace

// The picker's view of the model. Held strongly only by the model, so the picker's
// weak reference ends with the model.
class AppModel::PickerBridge : public PickerModel {
public:
    explicit PickerBridge(AppModel& model) : model_(model) {}
    AppSettings settings() const override { return model_.settings(); }
    void updateSettings(const std::function<void(AppSettings&)>& change) override { model_.updateSettings(change); }
    PickerEnvironment pickerEnvironment() const override { return model_.pickerEnvironment(); }
    void choose(const PickerRequest& request, const URL& url, const BrowserTarget& target,
                const std::optional<RememberScope>& remember, bool privateMode, std::optional<OpenIn> openIn,
                const std::optional<RememberDuration>& duration) override {
        model_.choose(request, url, target, remember, privateMode, openIn, duration);
    }
    void chooseWindow(const PickerRequest& request, const URL& url, const OpenWindows::Entry& entry) override {
        model_.chooseWindow(request, url, entry);
    }
    void cancel(const PickerRequest& request, const std::optional<std::string>& note) override {
        model_.cancel(request, note);
    }

private:
    AppModel& model_;
};

// Fills each part the caller left empty with its default, which lets a caller put in its own.
// Configuration is not loaded here, and the log, the router and the timers do not exist until
// start().
AppModel::AppModel(QuillgatePaths paths, Workspace& workspace, Parts parts, QObject* parent)
    : QObject(parent),
      paths_(std::move(paths)),
      workspace_(workspace),
      parts_(std::move(parts)),
      launchedAt_(std::chrono::system_clock::now()),
      context_(workspace) {
    // Made before the default picker, which takes the bridge in its constructor.
    pickerBridge_ = std::make_shared<PickerBridge>(*this);
    if (!parts_.picker) parts_.picker = std::make_unique<PanelPickerQueue>(pickerBridge_);
    if (!parts_.alerts) parts_.alerts = std::make_unique<Alerts>();
    if (!parts_.notifier) parts_.notifier = std::make_unique<DesktopNotifier>();
    if (!parts_.devTools)
        parts_.devTools = [](const URL&, const CDP::WindowRef&, std::chrono::milliseconds) -> std::vector<std::string> {
            throw std::runtime_error("no DevTools connection to the browser");
        };
    if (!parts_.scripts) parts_.scripts = &AppModel::osascript;
    if (!parts_.choosers) parts_.choosers = std::make_unique<LinkChoosers>();
    if (!parts_.settingsWindow) parts_.settingsWindow = std::make_unique<SettingsWindow>();
    if (!parts_.integration) parts_.integration = std::make_unique<SystemIntegration>();
    if (!parts_.background) parts_.background = std::make_shared<BackgroundServices>();
    if (!parts_.runner) parts_.runner = std::make_shared<ProcessLaunchRunner>();
    if (!parts_.expander)
        parts_.expander = std::make_shared<URLSessionShortLinkExpander>(5, std::chrono::seconds(2));
    // A function rather than a stored result, so each loadConfig() takes a fresh look at the
    // installed handlers.
    if (!parts_.handlers) parts_.handlers = [] { return DesktopHandlers::current(); };
    rulesStore_ = std::make_shared<RulesStore>(paths_.rules());
    settingsStore_ = std::make_unique<SettingsStore>(paths_.settings());
    // The router writes the rules on its own thread: the user hears of it from the main thread.
    auto setAside = [this](const auto& aside) {
        // The news is captured by value because the call runs later, after the store's own object
        // may be gone. With the model as context, a queued call is dropped if the model is
        // destroyed first.
        QMetaObject::invokeMethod(
            this, [this, aside] { reportSetAside(aside.file, aside.copy, aside.problem); }, Qt::QueuedConnection);
    };
    rulesStore_->setListener(setAside);
    settingsStore_->setListener(setAside);
    // One thread turns the pool into a queue: jobs run one at a time in the order they were
    // submitted. Much of the code below relies on this, so raising the count would break it.
    routerThread_.setMaxThreadCount(1);
    // A negative timeout keeps the thread alive between jobs instead of ending it when idle.
    routerThread_.setExpiryTimeout(-1);
    // With two threads, two index builds can run side by side and finish in either order;
    // rebuildIndex() sorts that out by generation.
    workers_.setMaxThreadCount(2);
    workers_.setThreadPriority(QThread::LowPriority);
}

// The listeners go first, so that jobs still running cannot call into a model being torn down.
// Then both pools are drained while the members are still there. log_ is null if start() never
// ran.
AppModel::~AppModel() {
    rulesStore_->setListener({});
    if (log_) log_->setProblemsListener({});
    routerThread_.waitForDone();
    workers_.waitForDone();
}

// Runs work on the router's thread and then hands its result to then on the model's thread. Work
// must not touch the model's fields, so callers capture copies or shared pointers. If work threw,
// then would be skipped and pending_ would stay raised; callers that expect a failure therefore
// catch it inside and return it as a value.
template <class Work, class Then>
void AppModel::onRouter(Work work, Then then) {
    using Result = std::invoke_result_t<Work>;
    // Raised and lowered on the model's thread only, so it needs no lock. It is lowered after then
    // has run: a follow-up job started there takes the count from 1 to 2 and back to 1, and the
    // chain does not look finished halfway.
    ++pending_;
    QtConcurrent::run(&routerThread_, std::move(work)).then(this, [this, then = std::move(then)](Result result) mutable {
        then(std::move(result));
        --pending_;
    });
}

void AppModel::start() {
    // A router means the model has started, which makes repeated calls harmless and lets the entry
    // points call this freely.
    if (router_) return;
    launchedAt_ = std::chrono::system_clock::now();
    // Has to come before the log and the router are built, since both take their settings, and the
    // router also its rules and catalog, from what is loaded here.
    loadConfig();

    log_ = std::make_shared<DecisionLog>(paths_.log(), settings_.logRetentionDays, settings_.keepHistory);
    // The writer reports from its own thread; the model takes the news on the main thread.
    log_->setProblemsListener(
        [this] { QMetaObject::invokeMethod(this, [this] { refreshLogProblems(); }, Qt::QueuedConnection); });
    // Picks up the problems the log found before the listener was in place.
    refreshLogProblems();
    RouterState state;
    state.catalog = catalog_;
    state.rules = rules_;
    state.index = std::make_shared<const SignalIndex>(index_);
    state.settings = settings_;
    state.launchPlatform = LaunchPlatforms::current;
    router_ = std::make_shared<Router>(std::move(state), log_, parts_.runner, parts_.expander, rulesStore_);

    context_.setBrowserIdentity(identityIn(catalog_));
    context_.start();
    parts_.background->applyHotKeys(settings_);
    parts_.background->setClipboardWatching(settings_.cleanCopiedLinks);
    refreshDefaultBrowserStatus();

    statusTimer_ = new QTimer(this);
    connect(statusTimer_, &QTimer::timeout, this, &AppModel::refreshDefaultBrowserStatus);
    statusTimer_->start(statusInterval);

    // The first index build; what waits for it runs in the order it began to wait,
    // the follow-up below first.
    rebuildIndex([this] {
        // The flag is set before the queue is run, so an action that calls whenInitialIndexReady()
        // itself runs at once instead of joining a queue that is no longer read.
        initialIndexReady_ = true;
        auto waiting = std::move(waitingForIndex_);
        waitingForIndex_.clear();
        for (auto& action : waiting) action();
    });
    // Nothing else is waiting yet: a receive() that triggered this start adds its link only after
    // start() returns. Links left from an earlier run are therefore queued for the router ahead of
    // the new one.
    whenInitialIndexReady([this] {
        startRefresher();
        offerUnrouted();
    });

    popularityTimer_ = new QTimer(this);
    connect(popularityTimer_, &QTimer::timeout, this, [this] { refreshPopularity(false); });
    popularityTimer_->start(popularityInterval);
}

// Hands over the profile folders of the catalog as it is now. It has to be called again when the
// catalog changes, as reload() does after its index build.
void AppModel::startRefresher() {
    std::vector<std::filesystem::path> folders;
    for (const auto& browser : catalog_.browsers)
        for (const auto& profile : browser.profiles) folders.push_back(profile.path);
    // The background services are shared and may outlive the model, so their callback holds a
    // pointer that turns null with it.
    QPointer<AppModel> self(this);
    parts_.background->startRefresher(folders, [self] {
        if (self) self->rebuildIndex();
    });
}

// Loads settings, rules and catalog, each guarded on its own, so one broken file does not keep the
// others from loading. When a load throws, assign() is not reached and the model keeps the value
// it had. Problems are collected first and told to the user only once the model is in its new
// state.
void AppModel::loadConfig() {
    struct Problem {
        std::string name;
        std::filesystem::path file;
        std::string problem;
        std::string consequence;
    };
    std::vector<Problem> problems;
    try {
        assign(this, settings_, settingsStore_->load(), &AppModel::settingsChanged);
    } catch (const std::exception& error) {
        problems.push_back({"settings.json", paths_.settings(), error.what(),
                            L10n::tr("Until it is fixed, QuillGate goes on with the settings it had (the defaults "
                                     "at start). Before it saves settings, it keeps this file aside.")});
    }
    try {
        assign(this, rules_, rulesStore_->load(), &AppModel::rulesChanged);
    } catch (const std::exception& error) {
        problems.push_back({"rules.json", paths_.rules(), error.what(),
                            L10n::tr("Until it is fixed, QuillGate goes on with the rules it had (none at start). "
                                     "Before it saves rules, it keeps this file aside.")});
    }
    BrowserCatalog catalog;
    try {
        catalog = RouterSetup::loadCatalog(paths_, parts_.handlers(), true);
    } catch (const std::exception& error) {
        problems.push_back({"browsers.json", paths_.customBrowsers(), error.what(),
                            L10n::tr("Until it is fixed, the browsers it defines are left out.")});
        // Without custom definitions, from a fresh look at the installed handlers.
        DesktopHandlers handlers = parts_.handlers();
        // The empty second argument stands where the custom definitions would go, so a broken file
        // still leaves the installed browsers usable.
        catalog = BrowserCatalog::discover(handlers.entries, {}, handlers.homes, handlers.searchPath,
                                           handlers.isExecutable, true);
    }
    catalog.browserLevelOnly = false;
    setCatalog(std::move(catalog));
    std::vector<std::string> errors;
    for (const auto& p : problems) errors.push_back(p.name + ": " + p.problem);
    // Replaces the former list, so an error in a file that has since been repaired disappears with
    // the reload.
    configErrors_ = std::move(errors);
    publishLoadErrors();
    // Told again at each reload: the user asked for it.
    for (const auto& p : problems) notifyLoadError(p.name, p.file, p.problem, p.consequence);
}

// Rebuilds the whole list from the log, so problems it no longer reports drop out. Before the log
// exists the list is simply empty.
void AppModel::refreshLogProblems() {
    std::vector<std::string> problems;
    const std::string name = paths_.log().filename().string();
    if (log_)
        for (const auto& problem : log_->problems()) problems.push_back(name + ": " + problem);
    logProblems_ = std::move(problems);
    publishLoadErrors();
}

// Configuration and log problems are kept in separate lists so that refreshing one does not wipe
// the other. Listeners see them joined, configuration first.
void AppModel::publishLoadErrors() {
    auto errors = configErrors_;
    errors.insert(errors.end(), logProblems_.begin(), logProblems_.end());
    assign(this, loadErrors_, std::move(errors), &AppModel::loadErrorsChanged);
}

// Adds one problem outside a load. It stays in the list until the next loadConfig() replaces it.
void AppModel::reportLoadError(const std::string& name, const std::filesystem::path& file, const std::string& problem,
                               const std::string& consequence) {
    configErrors_.push_back(name + ": " + problem);
    publishLoadErrors();
    notifyLoadError(name, file, problem, consequence);
}

void AppModel::notifyLoadError(const std::string& name, const std::filesystem::path& file, const std::string& problem,
                               const std::string& consequence) {
    // With a consequence the text reads problem, blank line, consequence, file; without one, the
    // file line follows the problem directly.
    std::string body = problem + "\n";
    if (!consequence.empty()) body += "\n" + consequence + "\n";
    body += L10n::tr("File: %@", {file.string()});
    parts_.notifier->notify(L10n::tr("QuillGate could not read %@", {name}), body);
}

void AppModel::reportSetAside(const std::filesystem::path& file, const std::filesystem::path& copy,
                              const std::string& problem) {
    const std::string name = file.filename().string();
    parts_.notifier->notify(L10n::tr("QuillGate set %@ aside", {name}),
                            L10n::tr("It could not be read: %@\n\nIt is kept as %@, and a new %@ was written in its "
                                     "place.",
                                     {problem, copy.string(), name}));
}

// Unlike assign(), this signals even when the new catalog equals the old one; setIndex() does the
// same.
void AppModel::setCatalog(BrowserCatalog catalog) {
    catalog_ = std::move(catalog);
    Q_EMIT catalogChanged();
}

void AppModel::setIndex(SignalIndex index) {
    index_ = std::move(index);
    Q_EMIT indexChanged();
}

// Asks the system afresh each time. It runs once in start() and then on every tick of the status
// timer, and listeners hear only of a change.
void AppModel::refreshDefaultBrowserStatus() {
    assign(this, isDefaultBrowser_, parts_.integration->isDefaultBrowser(), &AppModel::isDefaultBrowserChanged);
    assign(this, isDefaultMailApp_, parts_.integration->isDefaultMailApp(), &AppModel::isDefaultMailAppChanged);
}

// Brings the log view up to date and derives the short recent list from it. With history off that
// list is empty, so switching the setting off also clears what was shown.
void AppModel::refreshLog() {
    if (!log_) return;
    if (logView_.refresh(*log_)) Q_EMIT entriesChanged();
    std::vector<LogEntry> recent;
    if (settings_.keepHistory) recent = logView_.newest(10);
    assign(this, recent_, std::move(recent), &AppModel::recentChanged);
}

// Builds on a worker, puts the result into the model, passes it to the router and only then calls
// done. done also runs when the result is dropped, because the links waiting for the first index
// would otherwise never be released.
void AppModel::rebuildIndex(std::function<void()> done) {
    const uint64_t generation = ++indexBuildsStarted_;
    auto background = parts_.background;
    ++pending_;
    // The worker gets copies of the catalog and the settings, so the model may change both while
    // the build runs.
    QtConcurrent::run(&workers_, [background, catalog = catalog_, settings = settings_] {
        return background->buildIndex(catalog, settings);
    }).then(this, [this, generation, done = std::move(done)](SignalIndex index) {
        // Generations are compared with the index in place, not with the latest build started. If
        // builds 1 and 2 overlap and 2 ends first, indexInPlace_ is 2 and build 1 is dropped when
        // it arrives. Its done can run at once, since the newer index is already queued for the
        // router ahead of whatever done submits.
        --pending_;
        // Builds can overlap; a build that began before the one in place is stale.
        if (generation < indexInPlace_ || !router_) {
            if (done) done();
            return;
        }
        indexInPlace_ = generation;
        // Copies the index for the model; the capture just below then moves the same object away,
        // so the two cannot change places.
        setIndex(index);
        onRouter(
            [router = router_, index = std::move(index)] {
                router->setIndex(index);
                return true;
            },
            [done](bool) {
                if (done) done();
            });
    });
}

// Runs the action at once, inside this call, when the index is there; otherwise keeps it until
// start()'s first build is done.
void AppModel::whenInitialIndexReady(std::function<void()> action) {
    if (initialIndexReady_)
        action();
    else
        waitingForIndex_.push_back(std::move(action));
}

// Goes through the links that earlier runs recorded but did not settle. With the one-day window, a
// link from 25 hours ago is marked cancelled and one from 3 hours ago goes to the router, which
// may return a request for the picker.
void AppModel::offerUnrouted() {
    const Timestamp now = std::chrono::system_clock::now();
    const Timestamp cutoff = now - reofferWindow;
    for (const LogEntry& entry : log_->unrouted()) {
        if (!(entry.receivedAt < launchedAt_)) continue;  // this run's links have their own tasks
        if (entry.receivedAt < cutoff) {
            log_->update(entry.id,
                         {.status = DecisionStatus::cancelled, .trace = {"expired before it could be offered again"}});
            continue;
        }
        // The context of now; the one from when the link first arrived is not used here.
        RoutingContext context = context_.snapshot();
        onRouter(
            [router = router_, entry, context]() -> std::optional<PickerRequest> {
                try {
                    return router->offer(entry, context, false);
                } catch (const std::exception&) {
                    // A failed offer shows nothing and does not stop the links after it.
                    return std::nullopt;
                }
            },
            [this](std::optional<PickerRequest> request) {
                if (request) parts_.picker->enqueue(*request);
            });
    }
    // After the offers (the router's thread keeps the order): the log view and the popularity list.
    onRouter([] { return true; },
             [this](bool) {
                 refreshLog();
                 refreshPopularity(false);
             });
}

// Updates the shown date from the file first, so it is right even when the check itself is
// switched off. force gets past that setting. This work is not counted in pending_.
void AppModel::refreshPopularity(bool force) {
    const auto file = paths_.root / "tranco-domains.txt";
    assign(this, popularityUpdatedAt_, modificationTime(file), &AppModel::popularityChanged);
    if (!settings_.updatePopularity && !force) return;
    auto background = parts_.background;
    QtConcurrent::run(&workers_, [background, force, settings = settings_] {
        return background->refreshPopularity(force, settings);
    }).then(this, [this, file](std::optional<std::string> error) {
        // A successful check returns no error, which clears the one from an earlier attempt. The
        // date is then read again, as the file may have been replaced.
        assign(this, popularityError_, std::move(error), &AppModel::popularityChanged);
        assign(this, popularityUpdatedAt_, modificationTime(file), &AppModel::popularityChanged);
    });
}

// Entry point for a link. It returns at once; the outcome comes later through the picker, the log
// view and linkRouted.
void AppModel::receive(const URL& url, const std::optional<std::string>& sourceApp,
                       const std::optional<std::string>& sourceWindow, bool alwaysPick, const ClickOverride& override) {
    start();
    // Stamped after start(), so the time is not before launchedAt_. offerUnrouted() depends on
    // that to leave this run's links alone.
    LinkRequest request{url, sourceApp, sourceWindow, std::chrono::system_clock::now()};
    // The context of the moment the link arrived, not of the moment it is routed.
    RoutingContext context = context_.snapshot();
    // Counts the link from its arrival, including the wait for the first index, until its result
    // has been dealt with.
    ++inFlight_;
    whenInitialIndexReady([this, request = std::move(request), context = std::move(context), alwaysPick, override] {
        onRouter(
            [router = router_, request, context, alwaysPick, override]() -> std::optional<RouterResult> {
                try {
                    return router->handle(request, context, alwaysPick, override);
                } catch (const std::exception&) {
                    return std::nullopt;  // the router logs its own failures; nothing to show here
                }
            },
            [this](std::optional<RouterResult> result) {
                // pick() gives null when the router settled the link without needing the user.
                if (result)
                    if (const PickerRequest* request = result->pick()) parts_.picker->enqueue(*request);
                refreshLog();
                // Lowered before the signal, so a listener that reads the count no longer sees
                // this link in it.
                --inFlight_;
                Q_EMIT linkRouted();
            });
    });
}

// Each address in a command is received as a link of its own. Open leaves the decision to the
// router, Pick asks for the picker, and any other command brings up the settings window.
void AppModel::handle(const AppURLCommand& command, const std::optional<std::string>& sourceApp) {
    if (auto* open = std::get_if<AppURLCommand::Open>(&command.value)) {
        for (const auto& url : open->urls) receive(url, sourceApp, std::nullopt, false, ClickOverride::none());
    } else if (auto* pick = std::get_if<AppURLCommand::Pick>(&command.value)) {
        for (const auto& url : pick->urls) receive(url, sourceApp, std::nullopt, true, ClickOverride::none());
    } else {
        start();
        parts_.settingsWindow->show();
    }
}

// Takes the first target in the user's order, without the picker and without waiting for the
// index. With no target at all the file is logged and shown as not opened.
void AppModel::openLocalFile(const URL& file, const std::optional<std::string>& sourceApp) {
    start();
    const auto order = settings_.orderedTargets(catalog_.allTargets());
    if (order.empty()) {
        reportUnopened(file, sourceApp, L10n::tr("No browser was found to open the file in."));
        return;
    }
    const BrowserTarget target = catalog_.openable(order.front());
    LinkRequest request{file, sourceApp, std::nullopt, std::chrono::system_clock::now()};
    onRouter(
        [router = router_, request, target]() -> std::optional<std::string> {
            try {
                router->open(request, target, "local file");
                return std::nullopt;
            } catch (const std::exception& error) {
                // Returned as a value, because the alert has to be shown from the model's thread.
                return std::string(error.what());
            }
        },
        [this, file, target](std::optional<std::string> failure) {
            refreshLog();
            if (failure) showOpenFailure(file, target, *failure);
        });
}

// Writes a failed entry to the log and tells the user. The log is written on the router's thread,
// in turn with the routing jobs.
void AppModel::reportUnopened(const URL& url, const std::optional<std::string>& sourceApp, const std::string& reason) {
    start();
    LinkRequest request{url, sourceApp, std::nullopt, std::chrono::system_clock::now()};
    onRouter(
        [log = log_, request, reason] {
            // The entry must exist first, since the update below needs its id.
            const UUID id = log->record(request);
            log->update(id, {.status = DecisionStatus::failed, .reason = reason, .trace = {"not opened: " + reason}});
            return true;
        },
        [this, url, reason](bool) {
            refreshLog();
            parts_.alerts->showFailure(L10n::tr("Could not open %@", {url.absoluteString()}), reason);
        });
}

// Gives the name and icon to show for the app a link came from. An app the workspace has no name
// for is shown by its raw id rather than left out.
std::optional<AppModel::SourceDisplay> AppModel::sourceApp(const std::optional<std::string>& bundleID) const {
    if (!bundleID) return std::nullopt;
    if (*bundleID == AppIdentity::bundleID) {
        QIcon own = QApplication::windowIcon();
        if (own.isNull()) own = QIcon::fromTheme(AppIdentity::desktopID);
        return SourceDisplay{L10n::tr("QuillGate launcher"), own};
    }
    const QIcon generic = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    if (auto name = workspace_.applicationName(*bundleID)) return SourceDisplay{*name, generic};
    return SourceDisplay{*bundleID, generic};
}

std::optional<std::string> AppModel::sourceSummary(const std::optional<std::string>& app,
                                                   const std::optional<std::string>& window) const {
    auto source = sourceApp(app);
    if (!source) return std::nullopt;
    // A window adds detail only if a label can be derived from its title: an app named Mail with
    // the label Inbox gives the two joined by a middle dot, otherwise just Mail.
    if (window)
        if (auto derived = WindowTitle::derive(*window, app)) return source->name + " \u00B7 " + derived->label;
    return source->name;
}

// ---- Settings and rules changes

void AppModel::reportSaveFailure(std::string message, std::string detail) {
    // Not inside the action: a picker that changed a setting finishes its choice first.
    QTimer::singleShot(0, this, [this, message = std::move(message), detail = std::move(detail)] {
        parts_.alerts->showFailure(message, detail);
    });
}

// change can run twice, first on a copy of the model's settings and then on the store's, so it
// must give the same edit each time and have no side effects. It runs before this method returns,
// so it may capture by reference.
void AppModel::updateSettings(const std::function<void(AppSettings&)>& change) {
    start();
    const AppSettings old = settings_;
    AppSettings next = old;
    change(next);
    // The trial run shows that nothing would change, so nothing is written and no signal is sent.
    if (next == old) return;
    // Applied again to the settings as the store has them now, so that a hand edit of
    // the file since it was read is kept.
    auto applied = settingsStore_->apply([&](const AppSettings& current) {
        AppSettings changed = current;
        change(changed);
        return changed;
    });
    next = std::move(applied.document);
    // Takes effect even if saving failed; the user is then told, and the new values hold for as
    // long as the model keeps them.
    settings_ = next;
    Q_EMIT settingsChanged();
    if (applied.saveError) reportSaveFailure(L10n::tr("Could not save settings"), *applied.saveError);
    // Compared with what the store returned, so a shortcut changed by hand in the file is applied
    // here too.
    if (old.launcherHotkey != next.launcherHotkey || old.bounceHotkey != next.bounceHotkey)
        parts_.background->applyHotKeys(next);
    if (old.cleanCopiedLinks != next.cleanCopiedLinks) parts_.background->setClipboardWatching(next.cleanCopiedLinks);
    // This setting also goes into the index build, so a change needs a new index and a restarted
    // refresher. The others only need to reach the router.
    const bool safariChanged = old.useSafariHistory != next.useSafariHistory;
    onRouter(
        [router = router_, next] {
            router->setSettings(next);
            return true;
        },
        [this, safariChanged](bool) {
            if (!safariChanged) {
                refreshLog();
                return;
            }
            rebuildIndex([this] {
                startRefresher();
                refreshLog();
            });
        });
}

// Unlike updateSettings(), this makes no trial run: the store is asked to apply the change and
// rulesChanged is sent each time.
void AppModel::updateRules(const std::function<void(RuleSet&)>& change) {
    start();
    const Timestamp now = std::chrono::system_clock::now();
    // Applied to the rules as the store has them now, so a rule the router has just
    // remembered, or one added to the file by hand, is not lost.
    auto applied = rulesStore_->apply([&](const RuleSet& current) {
        RuleSet next = current;
        change(next);
        // Expired rules are dropped in the same step, with the time taken once at the start.
        return next.removingExpired(now);
    });
    rules_ = applied.document;
    Q_EMIT rulesChanged();
    if (applied.saveError) reportSaveFailure(L10n::tr("Could not save rules"), *applied.saveError);
    onRouter(
        [router = router_, store = rulesStore_] {
            // Reads the store when the job runs instead of capturing rules_. A choice queued
            // earlier may have added a remembered rule in the meantime, and an older copy would
            // remove it from the router again.
            router->setRules(store->current());
            return true;
        },
        [](bool) {});
}

// Reads the files again and brings every user of them up to date. A file that cannot be read
// leaves its former values in force, and those are what is passed on.
void AppModel::reload() {
    start();
    loadConfig();
    context_.setBrowserIdentity(identityIn(catalog_));
    parts_.background->applyHotKeys(settings_);
    parts_.background->setClipboardWatching(settings_.cleanCopiedLinks);
    // All three go in one job, so no queued link is routed between them with the new catalog and
    // the old rules. The index is rebuilt only after that.
    onRouter(
        [router = router_, catalog = catalog_, rules = rules_, settings = settings_] {
            router->setCatalog(catalog);
            router->setRules(rules);
            router->setSettings(settings);
            return true;
        },
        [this](bool) { rebuildIndex([this] { startRefresher(); }); });
}

void AppModel::confirmDeleteRule(const Rule& rule) {
    const bool confirmed = parts_.alerts->confirm(
        {L10n::tr("Delete the rule \u201C%@\u201D?", {rule.name}),
         L10n::tr("The links it matched will go through your other rules, the signals and the picker again."),
         L10n::tr("Delete Rule"), true, true});
    if (!confirmed) return;
    // The rule is found by its id in the store's current rules, so one that was edited meanwhile
    // is still deleted, and one already gone changes nothing.
    updateRules([id = rule.id](RuleSet& rules) {
        std::erase_if(rules.rules, [&](const Rule& r) { return r.id == id; });
    });
}

// Asks for confirmation only when history is being turned off; declining leaves the setting as it
// was. start() comes first because the comparison needs the loaded settings.
void AppModel::setKeepHistory(bool on) {
    start();
    if (on == settings_.keepHistory) return;
    if (!on && !parts_.alerts->confirm({L10n::tr("Stop keeping a history of links?"),
                                        L10n::tr("QuillGate's link history is deleted now and no record of links is "
                                                 "kept from now on. Your browsers' history is not touched."),
                                        L10n::tr("Turn Off History")}))
        return;
    updateSettings([on](AppSettings& settings) { settings.keepHistory = on; });
}

void AppModel::confirmClearLog() {
    if (parts_.alerts->confirm({L10n::tr("Clear QuillGate's link history?"),
                                L10n::tr("The list of recent links and the decision log are deleted. Your browsers' "
                                         "history is not touched."),
                                L10n::tr("Clear")}))
        clearLog();
}

// Clears without asking. The job waits its turn behind routing already queued, so entries those
// jobs write are cleared as well.
void AppModel::clearLog() {
    start();
    onRouter(
        [log = log_] {
            log->clear();
            return true;
        },
        [this](bool) { refreshLog(); });
}

void AppModel::setAlternativeBrowser(const std::optional<BrowserTarget>& target) {
    updateSettings([&](AppSettings& settings) { settings.alternativeBrowser = target; });
}

void AppModel::setRuleToEdit(std::optional<std::string> id) {
    if (ruleToEdit_ == id) return;
    ruleToEdit_ = std::move(id);
    Q_EMIT ruleToEditChanged();
}

// ---- Picker outcomes

PickerEnvironment AppModel::pickerEnvironment() const {
    // A snapshot by value: a picker that keeps it goes on with these settings and this catalog
    // even if the model reloads.
    PickerEnvironment environment;
    environment.settings = settings_;
    environment.catalog = catalog_;
    environment.icon = [](const BrowserTarget& target) { return target.browser; };
    // The callback can be kept longer than the model lives, so it checks its pointer and then
    // gives no source.
    environment.sourceApp = [self = QPointer<const AppModel>(this)](const std::string& app)
        -> std::optional<std::pair<std::string, std::string>> {
        if (!self) return std::nullopt;
        auto source = self->sourceApp(app);
        if (!source) return std::nullopt;
        // The second value is the app's id, except for QuillGate itself, where the desktop id
        // takes the place of the bundle id.
        return std::pair{source->name, app == AppIdentity::bundleID ? std::string(AppIdentity::desktopID) : app};
    };
    environment.dataFolder = paths_.root;
    return environment;
}

void AppModel::showOpenFailure(const URL& url, const BrowserTarget& target, const std::string& detail) {
    parts_.alerts->showFailure(
        L10n::tr("Could not open %@ in %@", {url.absoluteString(), TargetLabel::text(target, catalog_)}), detail);
}

// Carries out the user's pick on the router's thread. A failure to open leads to an alert and
// leaves a bounced tab open; success lets finishBounce() close it.
void AppModel::choose(const PickerRequest& request, const URL& url, const BrowserTarget& target,
                      const std::optional<RememberScope>& remember, bool privateMode, std::optional<OpenIn> openIn,
                      const std::optional<RememberDuration>& duration) {
    struct Outcome {
        std::optional<std::string> failure;
        std::optional<RuleSet> rules;  // read back after a remembered choice
    };
    const Router::Choice choice{.url = url,
                                .target = target,
                                .remember = remember,
                                .privateMode = privateMode,
                                .openIn = openIn,
                                .duration = duration};
    onRouter(
        [router = router_, id = request.id, choice] {
            Outcome outcome;
            try {
                router->choose(id, choice);
            } catch (const std::exception& error) {
                outcome.failure = error.what();
            }
            // The router has saved the rule already; the model only reads it back.
            if (choice.remember) outcome.rules = router->state().rules;
            return outcome;
        },
        [this, id = request.id, url, target](Outcome outcome) {
            if (outcome.failure) {
                showOpenFailure(url, target, *outcome.failure);
                finishBounce(id, std::nullopt);
            } else {
                finishBounce(id, target);
            }
            if (outcome.rules) assign(this, rules_, std::move(*outcome.rules), &AppModel::rulesChanged);
            refreshLog();
        });
}

// The bounce is forgotten first, with no target, so the tab the link came from stays open.
void AppModel::cancel(const PickerRequest& request, const std::optional<std::string>& note) {
    finishBounce(request.id, std::nullopt);
    onRouter(
        [router = router_, id = request.id, note] {
            router->cancel(id, note);
            return true;
        },
        [this](bool) { refreshLog(); });
}

// Selects how a link gets into a window that is already open. Without a DevTools reference the
// router does it; with one, the router is first asked on its own thread whether this is a dry run,
// because the DevTools way would really open the page.
void AppModel::chooseWindow(const PickerRequest& request, const URL& url, const OpenWindows::Entry& entry) {
    if (!entry.window.cdp) {
        chooseWindowByRouter(request, url, entry, std::nullopt);
        return;
    }
    onRouter([router = router_] { return router->isDryRun(); },
             [this, request, url, entry](bool dryRun) {
                 if (dryRun)
                     chooseWindowByRouter(request, url, entry, std::nullopt);
                 else
                     chooseWindowOverDevTools(request, url, entry);
             });
}

// Opens the link in the chosen window over DevTools. If that fails, the router takes over and
// receives the reason. The entry must have a DevTools reference, which chooseWindow() has checked.
void AppModel::chooseWindowOverDevTools(const PickerRequest& request, const URL& url, const OpenWindows::Entry& entry) {
    struct Opened {
        std::vector<std::string> notes;
        std::optional<std::string> failure;
    };
    const CDP::WindowRef window = *entry.window.cdp;
    // This job does not go through onRouter(), so it is counted by hand.
    ++pending_;
    // Uses the global pool because the call may take up to its ten-second limit, and on the
    // router's thread it would block every link behind it.
    QtConcurrent::run(QThreadPool::globalInstance(), [open = parts_.devTools, url, window] {
        Opened opened;
        try {
            opened.notes = open(url, window, devToolsLimit);
        } catch (const std::exception& error) {
            opened.failure = error.what();
        }
        return opened;
    }).then(this, [this, request, url, entry, window](Opened opened) {
        --pending_;
        if (opened.failure) {
            chooseWindowByRouter(request, url, entry, opened.failure);
            return;
        }
        // The page is open at this point; what remains is to bring the browser forward and have
        // the router record a choice it did not carry out itself.
        workspace_.activate(window.pid);
        const BrowserTarget target = entry.target();
        onRouter(
            [router = router_, id = request.id, target, notes = opened.notes] {
                router->recordWindowChoice(id, target, notes);
                return true;
            },
            [this, request, target, url](bool) { windowChoiceDone(request, target, url, std::nullopt); });
    });
}

// Lets the router open the link in the window. devToolsFailure is empty when DevTools was not
// tried, and otherwise holds the reason it failed.
void AppModel::chooseWindowByRouter(const PickerRequest& request, const URL& url, const OpenWindows::Entry& entry,
                                    std::optional<std::string> devToolsFailure) {
    const BrowserTarget target = entry.target();
    onRouter(
        [router = router_, id = request.id, url, entry, target,
         devToolsFailure = std::move(devToolsFailure)]() -> std::optional<std::string> {
            try {
                router->chooseWindow(id, url, entry, target, devToolsFailure);
                return std::nullopt;
            } catch (const std::exception& error) {
                return std::string(error.what());
            }
        },
        [this, request, target, url](std::optional<std::string> failure) {
            windowChoiceDone(request, target, url, failure);
        });
}

// Common end of both ways into a window. The old tab may be closed only when there was no failure.
void AppModel::windowChoiceDone(const PickerRequest& request, const BrowserTarget& target, const URL& url,
                                const std::optional<std::string>& failure) {
    if (failure) showOpenFailure(url, target, *failure);
    finishBounce(request.id, failure ? std::nullopt : std::optional(target));
    refreshLog();
}

// Settles a bounce once: its entry is removed whatever the outcome, so a second call for the same
// request finds nothing. Requests that did not come from a bounce return here.
void AppModel::finishBounce(const UUID& request, const std::optional<BrowserTarget>& openedIn) {
    auto found = bounces_.find(request);
    if (found == bounces_.end()) return;
    // A copy, because erasing the entry would leave a reference to it dangling.
    const Bounce::Tab tab = found->second;
    bounces_.erase(found);
    if (openedIn) closeBounced(tab, *openedIn);
}

// Closes the tab a bounced link came from. Another browser leads straight to closing; in the same
// browser the tab stays if the catalog does not know the browser or lists fewer than two profiles
// for it.
void AppModel::closeBounced(const Bounce::Tab& tab, const BrowserTarget& openedIn) {
    if (tab.browser == openedIn.browser) {
        // Back in the browser it came from: only another profile makes the old tab redundant.
        const CatalogBrowser* browser = catalog_.browser(tab.browser);
        if (!browser || browser->profiles.size() < 2) return;
    }
    // The script is built here and run on the global pool, so a slow run does not block the
    // interface. The job holds copies only and does not need the model.
    QThreadPool::globalInstance()->start([run = parts_.scripts, script = Bounce::closeScript(tab)] { run(script); });
}

std::optional<std::string> AppModel::osascript(const std::vector<std::string>& arguments) {
    return childOutput("/usr/bin/osascript", arguments);
}

}  // namespace qg
