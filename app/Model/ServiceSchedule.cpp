/*
 * Runs the configured background work next to routing and keeps what it learns as observable
 * state. Starting hands the context tracker its catalog lookups, applies hot keys and link
 * watching unless they are deferred, and sets two repeating timers. Slow work goes to two
 * single-thread pools, and its results come back through `followUp`, which updates the fields and
 * signals changes. A counter lets a status set directly win over a background read that began
 * earlier.
 */
#include "app/Model/ServiceSchedule.hpp"

#include "Catalog/ProcessCommandLine.hpp"
#include "Context/RunningProfiles.hpp"
#include "app/Model/FollowUp.hpp"
#include "app/Model/ModelConfig.hpp"
#include "app/Model/Observed.hpp"

#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>

#include <chrono>
#include <thread>
#include <utility>

namespace qg {

namespace {

constexpr int statusInterval = 30 * 1000;         // default-browser status
// In milliseconds, as `QTimer` takes it: 21,600 s is 6 h, and 21,600,000 still fits an `int`.
constexpr int popularityInterval = 21600 * 1000;  // popularity-list check

// Empty when `stat` fails, as for a file that does not exist yet, so callers need no separate
// check.
std::optional<Timestamp> modificationTime(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    return Timestamp(std::chrono::duration_cast<Timestamp::duration>(std::chrono::seconds(info.st_mtim.tv_sec) +
                                                                     std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

// Which catalog browser a running process is: by the data folder on its command
// line first, else by its desktop-entry id.
ContextTracker::BrowserIdentity identityIn(BrowserCatalog catalog) {
    // The closure owns its copy of the catalog, so it keeps answering from that snapshot until
    // `followConfig` installs a new one.
    return [catalog = std::move(catalog)](pid_t pid, const std::string& desktopID) {
        std::optional<std::string> dataDir;
        if (auto arguments = ProcessInspector::arguments(pid)) dataDir = ProcessInspector::userDataDir(*arguments);
        return catalog.browserID(desktopID, dataDir);
    };
}

// Which profiles of a catalog browser run beside one of its processes.
ContextTracker::RunningProfiles profilesIn(BrowserCatalog catalog) {
    return [catalog = std::move(catalog)](pid_t pid, const std::string& browserID) {
        // The pointer is null for an id the catalog lacks, which gives no answer rather than an
        // empty set of profiles.
        const CatalogBrowser* browser = catalog.browser(browserID);
        return browser ? RunningProfiles::of(*browser, pid) : std::nullopt;
    };
}

}  // namespace

ServiceSchedule::ServiceSchedule(const ModelConfig& config, Workspace& workspace, SystemIntegration& integration,
                                 std::shared_ptr<BackgroundServices> background, QObject* parent)
    : QObject(parent), config_(config), integration_(integration), background_(std::move(background)),
      context_(workspace) {
    // One thread per pool: popularity refreshes run one after another, and a slow one cannot hold
    // up a status read, which has its own pool.
    worker_.setMaxThreadCount(1);
    worker_.setThreadPriority(QThread::LowPriority);
    statusWorker_.setMaxThreadCount(1);
}

// By the time the application's model goes, quitting has killed the helpers a status
// read runs (`ScriptRunner::endAll`): the read ends at once instead of holding up the quit.
ServiceSchedule::~ServiceSchedule() {
    worker_.waitForDone();
    statusWorker_.waitForDone();
}

void ServiceSchedule::start() {
    // The timer pointer doubles as the "started" mark, which `startDeferred` also tests.
    if (statusTimer_) return;
    context_.setBrowserIdentity(identityIn(config_.catalog()), profilesIn(config_.catalog()));
    context_.start();
    if (!deferred_) startDesktopServices();

    statusTimer_ = new QTimer(this);
    connect(statusTimer_, &QTimer::timeout, this, [this] { refreshDefaultBrowserStatusInBackground(); });
    statusTimer_->start(statusInterval);
    popularityTimer_ = new QTimer(this);
    connect(popularityTimer_, &QTimer::timeout, this, [this] { refreshPopularity(false); });
    popularityTimer_->start(popularityInterval);
}

void ServiceSchedule::startDeferred() {
    if (!deferred_) return;
    deferred_ = false;
    // Called before `start`, this only clears the flag and `start` brings the services up itself;
    // either order starts them once.
    if (statusTimer_) startDesktopServices();  // started without them
}

void ServiceSchedule::startDesktopServices() {
    background_->applyHotKeys(config_.settings());
    background_->setClipboardWatching(config_.settings().cleanCopiedLinks);
    refreshDefaultBrowserStatusInBackground();
}

void ServiceSchedule::followConfig() {
    context_.setBrowserIdentity(identityIn(config_.catalog()), profilesIn(config_.catalog()));
    background_->applyHotKeys(config_.settings());
    background_->setClipboardWatching(config_.settings().cleanCopiedLinks);
}

void ServiceSchedule::followSettings(const AppSettings& before, const AppSettings& after) {
    // One changed key is enough to apply the whole settings again.
    if (before.launcherHotkey != after.launcherHotkey || before.bounceHotkey != after.bounceHotkey)
        background_->applyHotKeys(after);
    if (before.cleanCopiedLinks != after.cleanCopiedLinks) background_->setClipboardWatching(after.cleanCopiedLinks);
}

void ServiceSchedule::refreshDefaultBrowserStatus() {
    const bool browser = integration_.isDefaultBrowser();
    applyDefaultStatus(browser, integration_.isDefaultMailApp());
}

void ServiceSchedule::refreshDefaultBrowserStatusInBackground(std::function<void()> then) {
    if (then) statusWaiters_.push_back(std::move(then));
    // Set even when a read starts at once, since `startStatusRead` clears it. Three calls during
    // one read leave one flag and up to three waiters, all served by a single further read.
    statusWanted_ = true;
    if (!statusReading_) startStatusRead();
}

void ServiceSchedule::startStatusRead() {
    statusReading_ = true;
    statusWanted_ = false;
    const uint64_t setBefore = statusSet_;
    // Takes only the callers registered so far; later ones collect in the emptied list for the
    // next read, because this one may already have looked.
    auto waiters = std::exchange(statusWaiters_, {});
    SystemIntegration* integration = &integration_;
    auto reading = QtConcurrent::run(&statusWorker_, [integration] {
        // Side by side: each runs the desktop's helpers, which may take seconds, and a
        // window waiting for the browser's status should not wait for the mail's too.
        bool mail = false;
        std::jthread mailRead([integration, &mail] { mail = integration->isDefaultMailApp(); });
        const bool browser = integration->isDefaultBrowser();
        // `mail` lives on this stack and is written by the other thread, so it may be read only
        // after the join.
        mailRead.join();
        return std::pair{browser, mail};
    });
    followUp(this, std::move(reading), [this, setBefore, waiters = std::move(waiters)](std::pair<bool, bool> status) {
        statusReading_ = false;
        // If the counter was 4 at the start and `applyDefaultStatus` made it 5 meanwhile, this
        // result is dropped, but its waiters still run.
        if (setBefore == statusSet_) setDefaultStatus(status.first, status.second);
        for (const auto& waiter : waiters) waiter();
        // A waiter may itself have asked for a read and started it, hence the second test: without
        // it two would overlap.
        if (statusWanted_ && !statusReading_) startStatusRead();
    });
}

void ServiceSchedule::applyDefaultStatus(bool isDefaultBrowser, bool isDefaultMailApp) {
    ++statusSet_;  // reads still running are older
    setDefaultStatus(isDefaultBrowser, isDefaultMailApp);
}

void ServiceSchedule::setDefaultStatus(bool isDefaultBrowser, bool isDefaultMailApp) {
    // Marked known before any signal goes out, so a slot asking `defaultStatusKnown` already gets
    // true.
    const bool first = !std::exchange(defaultStatusKnown_, true);
    assignObserved(this, isDefaultBrowser_, isDefaultBrowser, &ServiceSchedule::isDefaultBrowserChanged);
    assignObserved(this, isDefaultMailApp_, isDefaultMailApp, &ServiceSchedule::isDefaultMailAppChanged);
    if (!first) return;
    // The windows showed "checking" until now, whatever the values.
    if (!isDefaultBrowser) Q_EMIT isDefaultBrowserChanged();
    if (!isDefaultMailApp) Q_EMIT isDefaultMailAppChanged();
}

void ServiceSchedule::refreshPopularity(bool force) {
    const auto file = config_.paths().popularity();
    // The file's date is taken even when the setting is off and no refresh follows.
    assignObserved(this, popularityUpdatedAt_, modificationTime(file), &ServiceSchedule::popularityChanged);
    if (!config_.settings().updatePopularity && !force) return;
    // The worker gets its own copy of the settings and a share in the services, so it does not
    // touch `config_` from another thread.
    auto refreshing = QtConcurrent::run(&worker_, [background = background_, force, settings = config_.settings()] {
        return background->refreshPopularity(force, settings);
    });
    followUp(this, std::move(refreshing), [this, file](std::optional<std::string> error) {
        // An empty result replaces an earlier error, so a message does not outlive the failure it
        // reports.
        assignObserved(this, popularityError_, std::move(error), &ServiceSchedule::popularityChanged);
        assignObserved(this, popularityUpdatedAt_, modificationTime(file), &ServiceSchedule::popularityChanged);
    });
}

}  // namespace qg
