#include "app/Model/RoutingHost.hpp"

#include "Catalog/TargetLabel.hpp"
#include "Input/LinkRoad.hpp"
#include "Model/LinkText.hpp"
#include "Rules/RulesStore.hpp"
#include "Support/L10n.hpp"
#include "app/Model/ModelConfig.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <utility>

namespace qg {

namespace {
constexpr auto reofferWindow = std::chrono::seconds(86400);
}  // namespace

RoutingHost::RoutingHost(ModelConfig& config, ContextTracker& context, PickerQueue& picker, Alerts& alerts,
                         std::shared_ptr<BackgroundServices> background, QObject* parent)
    : QObject(parent), config_(config), context_(context), picker_(picker), alerts_(alerts),
      background_(std::move(background)), launchedAt_(std::chrono::system_clock::now()) {
    // Each watch waits a moment for one browser; links in a burst are watched together.
    launchWatches_.setMaxThreadCount(16);
    workers_.setMaxThreadCount(2);
    workers_.setThreadPriority(QThread::LowPriority);
}

RoutingHost::~RoutingHost() {
    if (log_) log_->setProblemsListener({});
    // The router's thread starts watches: it ends first.
    routerThread_.waitForDone();
    launchWatches_.waitForDone();
    workers_.waitForDone();
}

void RoutingHost::start(LaunchRunnerPtr runner, ShortLinkExpanderPtr expander) {
    if (router_) return;
    launchedAt_ = std::chrono::system_clock::now();
    const AppSettings& settings = config_.settings();
    // The file loads on the log's own thread; links are routed meanwhile.
    log_ = std::make_shared<DecisionLog>(config_.paths().log(), settings.logRetentionDays, settings.keepHistory,
                                         systemClock(), size_t(1) << 20, spareNote_);
    // The writer reports from its own thread; the news is taken on the main thread.
    auto news = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                refreshLogProblems();
                if (!logLoaded_ && log_->isLoaded()) logWasLoaded();
            },
            Qt::QueuedConnection);
    };
    ++pending_;  // until the log is loaded and shown
    log_->setProblemsListener(news);
    // A program that ends while the file still loads leaves it as it is for the next start,
    // and does not wait for the rest of it.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [log = log_] { log->stopLoading(); });
    news();  // in case the file was loaded before the listener was there
    RouterState state;
    state.catalog = config_.catalog();
    state.rules = config_.rules();
    state.index = std::make_shared<const SignalIndex>(index_);
    state.settings = routerSettings();
    router_ =
        std::make_shared<Router>(std::move(state), log_, std::move(runner), std::move(expander), config_.rulesStore());
}

AppSettings RoutingHost::routerSettings() const {
    AppSettings settings = config_.settings();
    if (!picker_.canAsk()) settings.alwaysAsk = false;
    return settings;
}

void RoutingHost::logWasLoaded() {
    logLoaded_ = true;
    auto waiting = std::move(waitingForLog_);
    waitingForLog_.clear();
    refreshLog();
    for (auto& action : waiting) action();
    --pending_;
}

void RoutingHost::whenLogLoaded(std::function<void()> action) {
    if (logLoaded_)
        action();
    else
        waitingForLog_.push_back(std::move(action));
}

void RoutingHost::refreshLogProblems() { config_.setLogProblems(log_ ? log_->problems() : std::vector<std::string>{}); }

void RoutingHost::buildFirstIndex() {
    rebuildIndex([this] { firstIndexReady(); });
    QTimer::singleShot(firstIndexLimit_, this, [this] {
        if (!initialIndexReady_) routeWithoutIndex();
    });
}

void RoutingHost::firstIndexReady() {
    if (initialIndexReady_) return;
    initialIndexReady_ = true;
    auto waiting = std::move(waitingForIndex_);
    waitingForIndex_.clear();
    for (auto& action : waiting) action();
}

void RoutingHost::routeWithoutIndex() {
    SignalIndex partial;
    const auto seconds = static_cast<long long>((firstIndexLimit_.count() + 999) / 1000);
    for (SourceIssue source : background_->indexProgress()->current()) {
        source.message = L10n::tr(
            "%@ was not read within %lld s; links are routed without the browsers' signals "
            "until it is",
            {source.message, seconds});
        partial.issues.push_back(std::move(source));
    }
    index_ = std::move(partial);
    Q_EMIT indexChanged();
    firstIndexReady();
}

void RoutingHost::whenInitialIndexReady(std::function<void()> action) {
    if (initialIndexReady_)
        action();
    else
        waitingForIndex_.push_back(std::move(action));
}

void RoutingHost::startRefresher() {
    const auto folders = config_.settings().indexBuilder().watchedFolders(config_.catalog());
    QPointer<RoutingHost> self(this);
    background_->startRefresher(folders, [self] {
        if (self) self->rebuildIndex();
    });
}

void RoutingHost::rebuildIndex(std::function<void()> done) {
    const uint64_t generation = ++indexBuildsStarted_;
    runCounted(
        workers_,
        [background = background_, catalog = config_.catalog(), settings = config_.settings()] {
            return background->buildIndex(catalog, settings);
        },
        [this, generation, done = std::move(done)](SignalIndex index) {
            // Builds can overlap; a build that began before the one in place is stale.
            if (generation < indexInPlace_ || !router_) {
                if (done) done();
                return;
            }
            indexInPlace_ = generation;
            // The index has no equality worth computing: every build is a change.
            index_ = index;
            Q_EMIT indexChanged();
            onRouter([router = router_, index = std::move(index)] { router->setIndex(index); });
            // The router's thread keeps the order: what `done` hands it runs on the new index.
            if (done) done();
        });
}

void RoutingHost::offerUnrouted(std::function<void()> then) {
    // The earlier run's entries are known once the file is loaded.
    whenLogLoaded([this, then = std::move(then)]() mutable { offerLoadedUnrouted(std::move(then)); });
}

void RoutingHost::offerLoadedUnrouted(std::function<void()> then) {
    const Timestamp now = std::chrono::system_clock::now();
    const Timestamp cutoff = now - reofferWindow;
    for (const LogEntry& entry : log_->unrouted()) {
        if (!(entry.receivedAt < launchedAt_)) continue;  // this run's links have their own tasks
        // Text that was never read as a link was left before it was logged as failed.
        if (!URL::parse(entry.url.absoluteString())) {
            log_->update(entry.id, {.status = DecisionStatus::failed,
                                    .reason = L10n::tr("QuillGate could not read this as a link."),
                                    .trace = {"not read as a link"}});
            continue;
        }
        if (entry.receivedAt < cutoff) {
            log_->update(entry.id,
                         {.status = DecisionStatus::cancelled, .trace = {"expired before it could be offered again"}});
            continue;
        }
        offer(entry, false);
    }
    // After the offers (the router's thread keeps the order).
    onRouter([] {},
             [this, then = std::move(then)] {
                 refreshLog();
                 if (then) then();
                 offeredAgain_ = true;
                 releasePickerWaiters();
             });
}

void RoutingHost::whenPickerIdle(std::function<void()> then) {
    waitingForPicker_.push_back(std::move(then));
    releasePickerWaiters();
}

void RoutingHost::releasePickerWaiters() {
    if (!offeredAgain_ || inFlight_ > 0 || waitingForPicker_.empty()) return;
    // Not from inside a routing step: a waiter may open a modal window.
    QTimer::singleShot(0, this, [this, waiters = std::exchange(waitingForPicker_, {})]() mutable {
        for (auto& waiter : waiters) picker_.whenIdle(std::move(waiter));
    });
}

void RoutingHost::receive(Incoming link) {
    LinkRequest request{std::move(link.url), std::move(link.sourceApp), std::move(link.sourceWindow),
                        std::chrono::system_clock::now()};
    request.sourceClue = std::move(link.sourceClue);
    uint64_t entry = 0;
    if (handOff_) {
        request.launch = handOff_->id + "#" + std::to_string(handOff_->next++);
        if (handOff_->opened.count(*request.launch)) {
            std::fprintf(stderr, "quillgate: not opened again (its opening had begun before the restart): %s\n",
                         request.url.absoluteString().c_str());
            return;
        }
        entry = handOff_->inboxEntry;
        request.mayBeOpen = handOff_->mayBeOpen;
    }
    // The context of the moment the link arrived, not of the moment it is routed.
    RoutingContext context = link.context ? std::move(*link.context) : context_.snapshot();
    ++inFlight_;
    if (entry) ++entryLinks_[entry];
    whenInitialIndexReady([this, request = std::move(request), context = std::move(context),
                           alwaysPick = link.alwaysPick, override = link.override,
                           beforePick = std::move(link.beforePick), entry] {
        auto routed = [this, beforePick, entry](std::optional<RouterResult> result) {
            if (result)
                if (const PickerRequest* request = result->pick()) {
                    PickerRequest shown = *request;
                    if (beforePick) beforePick(shown);
                    picker_.enqueue(shown);
                }
            refreshLog();
            --inFlight_;
            if (entry) {
                auto links = entryLinks_.find(entry);
                if (--links->second == 0) entryLinks_.erase(links);
            }
            Q_EMIT linkRouted(entry);
            releasePickerWaiters();
        };
        // The router's thread watches a started browser beside its routing: it waits for the
        // browser's end or the watch's deadline between links, so the next link need not wait
        // for it. A watch that can only wait by itself goes to a thread of its own. What comes
        // of the link reaches this thread once, when it is known.
        if (!router_) throw std::logic_error("routing was asked for before the model was started");
        using Routed = std::optional<RouterResult>;
        auto outcome = std::make_shared<QPromise<Routed>>();
        outcome->start();
        ++pending_;
        outcome->future().then(this, [this, routed = std::move(routed)](Routed result) mutable {
            routed(std::move(result));
            --pending_;
        });
        routerThread_.post([router = router_, request, context, alwaysPick, override, outcome,
                            watches = &launchWatches_, worker = &routerThread_] {
            const auto settled = [outcome](auto result) {
                try {
                    outcome->addResult(result());
                } catch (...) {
                    outcome->setException(std::current_exception());
                }
                outcome->finish();
            };
            std::optional<Router::Handling> handling;
            try {
                handling = router->begin(request, context, alwaysPick, override);
            } catch (const std::exception&) {
                // The router logs its own failures; nothing to show here.
            } catch (...) {
                outcome->setException(std::current_exception());
                outcome->finish();
                return;
            }
            if (handling && handling->settle) {
                // The router stays while its browser is watched.
                auto watch = [router, settle = std::move(handling->settle), settled] { settled(settle); };
                if (handling->ended >= 0)
                    worker->whenReady(handling->ended, handling->deadline, std::move(watch));
                else
                    watches->start(std::move(watch));
                return;
            }
            settled([&handling] { return handling ? Routed(std::move(handling->result)) : std::nullopt; });
        });
    });
}

void RoutingHost::beginHandOff(const std::string& launchID, uint64_t inboxEntry, std::set<std::string> opened,
                               bool mayBeOpen) {
    if (launchID.empty())
        handOff_.reset();
    else
        handOff_ = KeptHandOff{launchID, inboxEntry, std::move(opened), 0, mayBeOpen};
}

void RoutingHost::reopenElsewhere(const LogEntry& entry) { offer(entry, true); }

void RoutingHost::offer(const LogEntry& entry, bool newEntry) {
    RoutingContext context = context_.snapshot();
    onRouter(
        [router = router_, entry, context, newEntry]() -> std::optional<PickerRequest> {
            try {
                return router->offer(entry, context, newEntry);
            } catch (const std::exception&) {
                return std::nullopt;  // the router logs its own failures
            }
        },
        [this, newEntry](std::optional<PickerRequest> request) {
            if (request) picker_.enqueue(*request);
            if (newEntry) refreshLog();  // the new entry shows in the log views
        });
}

std::optional<BrowserTarget> RoutingHost::firstBrowser() const {
    const BrowserCatalog& catalog = config_.catalog();
    const auto order = config_.settings().orderedTargets(catalog.allTargets());
    if (order.empty()) return std::nullopt;
    return catalog.openable(order.front());
}

void RoutingHost::openLocalFile(const URL& file, const std::optional<std::string>& sourceApp) {
    if (auto target = firstBrowser())
        openUndecided(file, sourceApp, *target, "local file");
    else
        reportUnopened(file, sourceApp, L10n::tr("No browser was found to open the file in."));
}

void RoutingHost::openUndecided(const URL& url, const std::optional<std::string>& sourceApp,
                                const BrowserTarget& target, const std::string& reason) {
    LinkRequest request{url, sourceApp, std::nullopt, std::chrono::system_clock::now()};
    onRouter(
        [router = router_, request, target, reason]() -> std::optional<std::string> {
            try {
                router->open(request, target, reason);
                return std::nullopt;
            } catch (const std::exception& error) {
                return std::string(error.what());
            }
        },
        [this, url, target](std::optional<std::string> failure) {
            refreshLog();
            if (failure) showOpenFailure(url, target, *failure);
        });
}

void RoutingHost::reportUnopened(const URL& url, const std::optional<std::string>& sourceApp, const std::string& reason,
                                 std::optional<Alerts::Offer> offer) {
    if (!logged(url)) {
        alerts_.showFailure(L10n::tr("Could not open %@", {url.absoluteString()}), reason, offer);
        return;
    }
    LinkRequest request{url, sourceApp, std::nullopt, std::chrono::system_clock::now()};
    onRouter(
        [log = log_, request, reason] {
            const UUID id = log->record(request);
            log->update(id, {.status = DecisionStatus::failed, .reason = reason, .trace = {"not opened: " + reason}});
        },
        [this, url, reason, offer = std::move(offer)] {
            refreshLog();
            alerts_.showFailure(L10n::tr("Could not open %@", {url.absoluteString()}), reason, offer);
        });
}

bool RoutingHost::logged(const URL& url) {
    const auto road = LinkRoad::sort(url).kind;
    return road != LinkRoad::Kind::mail && road != LinkRoad::Kind::otherScheme;
}

void RoutingHost::reportUnreadable(const std::string& text, const std::optional<std::string>& sourceApp) {
    const URL unreadable = URL::unreadable(text);
    // Text that begins as a web link may still mean something to a browser: the alert
    // offers it, as written, to the first browser of the order.
    std::optional<Alerts::Offer> offer;
    const std::string written = LinkText::trimmed(text);
    const std::string start = LinkText::asciiLowercased(written.substr(0, 8));
    if (start.starts_with("http://") || start.starts_with("https://"))
        if (auto target = firstBrowser()) {
            QPointer<RoutingHost> self(this);
            offer = Alerts::Offer{L10n::tr("Open in %@", {TargetLabel::text(*target, config_.catalog())}),
                                  [self, link = URL::unreadable(written), sourceApp, target = *target] {
                                      if (self)
                                          self->openUndecided(link, sourceApp, target,
                                                              "not read as a link: offered as written");
                                  }};
        }
    reportUnopened(unreadable, sourceApp, L10n::tr("QuillGate could not read this as a link."), std::move(offer));
}

void RoutingHost::showOpenFailure(const URL& url, const BrowserTarget& target, const std::string& detail) {
    alerts_.showFailure(
        L10n::tr("Could not open %@ in %@", {url.absoluteString(), TargetLabel::text(target, config_.catalog())}),
        detail);
}

const std::deque<LogEntry>& RoutingHost::entries() const {
    if (!logView_) {
        logView_.emplace();
        if (log_ && log_->isLoaded()) logView_->refresh(*log_);
    }
    return logView_->entries();
}

void RoutingHost::refreshLog() {
    if (!log_) return;
    // Nothing is shown of the log before its file is loaded: it is refreshed then.
    if (!logLoaded_) {
        if (log_->isLoaded()) logWasLoaded();
        return;
    }
    if (logView_) logView_->refresh(*log_);
    if (auto revision = log_->revision(); revision != logRevision_) {
        logRevision_ = revision;
        Q_EMIT entriesChanged();
        Q_EMIT recentChanged();
    }
}

const std::vector<LogEntry>& RoutingHost::recent() const {
    static const std::vector<LogEntry> none;
    if (!log_ || !logLoaded_) return none;
    // Read again once refreshLog has seen a change (a link's outcome, not only its arrival).
    const bool keepHistory = config_.settings().keepHistory;
    if (!recent_ || recent_->revision != logRevision_ || recent_->keepHistory != keepHistory)
        recent_ = Recent{logRevision_, keepHistory, keepHistory ? log_->recent(10) : std::vector<LogEntry>{}};
    return recent_->entries;
}

void RoutingHost::confirmClearLog() {
    if (alerts_.confirm({L10n::tr("Clear QuillGate's link history?"),
                         L10n::tr("The list of recent links and the decision log are deleted. Your browsers' "
                                  "history is not touched."),
                         L10n::tr("Clear")}))
        clearLog();
}

void RoutingHost::clearLog() {
    onRouter([log = log_] { log->clear(); }, [this] { refreshLog(); });
}

void RoutingHost::pushSettings(bool reindex) {
    onRouter([router = router_, settings = routerSettings()] { router->setSettings(settings); },
             [this, reindex] {
                 if (!reindex) {
                     refreshLog();
                     return;
                 }
                 rebuildIndex([this] {
                     startRefresher();
                     refreshLog();
                 });
             });
}

void RoutingHost::pushRules() {
    onRouter([router = router_, store = config_.rulesStore()] { router->setRules(store->current()); });
}

void RoutingHost::pushConfig() {
    onRouter(
        [router = router_, catalog = config_.catalog(), rules = config_.rules(), settings = routerSettings()] {
            router->setCatalog(catalog);
            router->setRules(rules);
            router->setSettings(settings);
        },
        [this] { rebuildIndex([this] { startRefresher(); }); });
}

}  // namespace qg
