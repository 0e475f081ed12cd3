#pragma once

#include "Index/SignalIndex.hpp"
#include "LinkPrep/ShortLinkExpanding.hpp"
#include "Log/DecisionLog.hpp"
#include "Log/LogView.hpp"
#include "Routing/ClickOverride.hpp"
#include "Routing/LaunchRunner.hpp"
#include "Routing/Router.hpp"
#include "Support/SerialWorker.hpp"
#include "app/Interfaces/Alerts.hpp"
#include "app/Interfaces/BackgroundServices.hpp"
#include "app/Interfaces/PickerQueue.hpp"
#include "app/Model/ContextTracker.hpp"
#include "app/Model/FollowUp.hpp"

#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace qg {

class ModelConfig;

// A link handed to routing, with what it is routed by.
struct Incoming {
    URL url;
    std::optional<std::string> sourceApp = std::nullopt;
    std::optional<std::string> sourceWindow = std::nullopt;
    // How the source application was found ("its process"); empty: not said.
    std::string sourceClue = {};
    bool alwaysPick = false;  // to the picker, whatever the rules say
    ClickOverride override = ClickOverride::none();
    // Taken as the link arrived; none: taken as it is received.
    std::optional<RoutingContext> context = std::nullopt;
    // Sees the link's picker request before it is queued.
    std::function<void(const PickerRequest&)> beforePick = {};
};

// The router on its own thread, with what it routes by and what it writes: the signal
// index (its builds, its refresher, the wait for the first build), the decision log
// and the view of it, and the links handed to routing. The router keeps a copy of the
// configuration; the push operations bring it up to date, in the order they are called.
class RoutingHost : public QObject {
    Q_OBJECT
  public:
    RoutingHost(ModelConfig& config, ContextTracker& context, PickerQueue& picker, Alerts& alerts,
                std::shared_ptr<BackgroundServices> background, QObject* parent = nullptr);
    ~RoutingHost() override;

    // Creates the decision log and the router from the configuration as it is now.
    void start(LaunchRunnerPtr runner, ShortLinkExpanderPtr expander);
    // Where the decision log's spare note of openings goes (DecisionLog::opening); before `start`.
    void keepSpareNoteIn(std::filesystem::path file) { spareNote_ = std::move(file); }
    bool isStarted() const { return router_ != nullptr; }
    // The first index build. What waits for it runs in the order it began to wait, once
    // it is in place or at the latest `firstIndexLimit` after it began: links are then
    // routed without the browsers' signals, and the index shows the sources still being
    // read as issues until the build ends.
    void buildFirstIndex();
    static constexpr std::chrono::milliseconds defaultFirstIndexLimit{3000};
    void setFirstIndexLimit(std::chrono::milliseconds limit) { firstIndexLimit_ = limit; }
    void whenInitialIndexReady(std::function<void()> action);
    // Offers again the links an earlier run left undecided (those of the last day; older
    // ones are closed as expired), then refreshes the log view and calls `then`; once
    // the log's file is loaded.
    void offerUnrouted(std::function<void()> then);
    // Runs `then` once no picker is up and none is about to come: the links of an earlier
    // run are offered again and no link received is still being routed. Windows that
    // would take the focus from a picker wait for it.
    void whenPickerIdle(std::function<void()> then);
    // Runs `action` on the main thread once the log's file is loaded (at once when it is).
    void whenLogLoaded(std::function<void()> action);

    // The one way into routing: the request and its context are taken now (unless the
    // link brings its context), the link is routed after the first signal-index build,
    // a picker request is queued.
    void receive(Incoming link);
    // The links received from now until endHandOff came, in this order, with the hand-off
    // `launchID` kept as inbox entry `inboxEntry`: each is logged with its place in it
    // ("ID#N"), and those whose places are in `opened` (an earlier run noted their
    // opening) are not routed again.
    // With `mayBeOpen`, a link not in `opened` may have been opened all the same (its
    // hand-off was kept before the machine stopped): it goes to the picker, marked so.
    void beginHandOff(const std::string& launchID, uint64_t inboxEntry, std::set<std::string> opened = {},
                      bool mayBeOpen = false);
    void endHandOff() { handOff_.reset(); }
    // Whether links of the inbox entry are still being routed.
    bool routingEntry(uint64_t inboxEntry) const { return entryLinks_.count(inboxEntry) > 0; }
    // The routing context of this moment (with `front`, the active window's application it looked at).
    RoutingContext context(std::optional<RunningApp>* front = nullptr) { return context_.snapshot(front); }
    // Offers a logged link again in the picker as a new log entry for the same link,
    // with the context of this moment; the first entry stays as it was.
    void reopenElsewhere(const LogEntry& entry);
    // Opens a link of an existing local file ("file://" and an absolute path) in the
    // first browser of the user's order, without deciding, and logs it; a failure is
    // shown. The one way a link other than http or https reaches a browser.
    void openLocalFile(const URL& file, const std::optional<std::string>& sourceApp);
    // A link that nothing opens: logged as failed with the reason (when it is `logged`),
    // and the reason shown (with what the alert offers to do instead).
    void reportUnopened(const URL& url, const std::optional<std::string>& sourceApp, const std::string& reason,
                        std::optional<Alerts::Offer> offer = std::nullopt);
    // Text handed over that is no link even when read as browsers read it: logged as
    // failed with the text as written and shown; text that begins with "http://" or
    // "https://" is offered as written to the first browser of the user's order.
    void reportUnreadable(const std::string& text, const std::optional<std::string>& sourceApp);
    // Whether a link is written to the log: mail links and links of the other schemes a
    // chooser takes are not (an address is no visited page, and the log is the history
    // of those); what happens to them is shown, not kept.
    static bool logged(const URL& url);
    void showOpenFailure(const URL& url, const BrowserTarget& target, const std::string& detail);

    // Brings the log view (entries, recent) up to date with what changed in the log.
    void refreshLog();
    void confirmClearLog();
    void clearLog();

    // Builds a new signal index off the main thread and pushes it into the router;
    // `done` runs once it is in place (or was overtaken by a newer build).
    void rebuildIndex(std::function<void()> done = {});
    // (Re)starts watching the profile folders of the catalog's browsers for changes.
    void startRefresher();
    // The configuration's settings into the router; with `reindex`, a new index and
    // refresher follow.
    void pushSettings(bool reindex);
    void pushRules();
    // Catalog, rules and settings into the router, then a new index and refresher.
    void pushConfig();

    // Runs `work` on the router's thread, then `then` with its result (if it has one) on
    // the main thread.
    template <class Work, class Then>
    void onRouter(Work work, Then then) {
        if (!router_) throw std::logic_error("routing was asked for before the model was started");
        using Result = std::invoke_result_t<Work>;
        ++pending_;
        routerThread_.post([this, work = std::move(work), then = std::move(then)]() mutable {
            // Each follow-up is one call on the main thread; what `work` throws ends the call
            // there without `then` (the router logs its own failures).
            const auto follow = [this](auto step) {
                QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
            };
            try {
                if constexpr (std::is_void_v<Result>) {
                    work();
                    follow([this, then = std::move(then)]() mutable {
                        then();
                        --pending_;
                    });
                } else {
                    auto result = work();
                    follow([this, then = std::move(then), result = std::move(result)]() mutable {
                        then(std::move(result));
                        --pending_;
                    });
                }
            } catch (...) {
                follow([this] { --pending_; });
                throw;
            }
        });
    }
    template <class Work>
    void onRouter(Work work) {
        onRouter(std::move(work), [] {});
    }
    // Runs `work` on the pool, then `then` with its result (if it has one) on the main
    // thread; counted in pendingWork until `then` has run.
    template <class Work, class Then>
    void runCounted(QThreadPool& pool, Work work, Then then) {
        using Result = std::invoke_result_t<Work>;
        ++pending_;
        auto future = QtConcurrent::run(&pool, std::move(work));
        if constexpr (std::is_void_v<Result>)
            followUp(this, std::move(future), [this, then = std::move(then)]() mutable {
                then();
                --pending_;
            });
        else
            followUp(this, std::move(future), [this, then = std::move(then)](Result result) mutable {
                then(std::move(result));
                --pending_;
            });
    }

    const SignalIndex& index() const { return index_; }
    // The newest entries (none without history), decoded when first asked for after a
    // change: the tray menu asks as it opens, not with every link.
    const std::vector<LogEntry>& recent() const;
    // Every entry of the log, newest first, as of the last refreshLog. The copy is made
    // when first asked for (a large log costs its memory only where it is shown).
    const std::deque<LogEntry>& entries() const;
    // Also while the log's file is loading (nothing of it is shown yet).
    bool logIsEmpty() const { return !log_ || !log_->isLoaded() || log_->size() == 0; }
    const std::shared_ptr<DecisionLog>& log() const { return log_; }
    const std::shared_ptr<Router>& router() const { return router_; }
    // The moment routing started; entries received before it are an earlier run's.
    Timestamp launchedAt() const { return launchedAt_; }
    // Whether the first signal index is in place (links wait for it).
    bool initialIndexReady() const { return initialIndexReady_; }
    // Links received whose routing has not finished yet.
    int linksInFlight() const { return inFlight_; }
    // Router calls, index builds and the log's load started here whose follow-up has not run yet.
    int pendingWork() const { return pending_; }

  Q_SIGNALS:
    void indexChanged();
    void recentChanged();
    void entriesChanged();
    // A received link has been routed and the log view refreshed; `inboxEntry` is that of
    // its hand-off (0: none).
    void linkRouted(uint64_t inboxEntry);

  private:
    void refreshLogProblems();
    // The settings the router decides with: the configuration's, except that a guess
    // (Router::guessStages) is not put to a picker that nobody can answer.
    AppSettings routerSettings() const;
    // Hands what waits in whenPickerIdle to the picker once no link can still reach it.
    void releasePickerWaiters();
    // The first target of the user's order; nothing when no browser is known.
    std::optional<BrowserTarget> firstBrowser() const;
    // Opens a link in `target` without deciding, logged with `reason`; a failure is shown.
    void openUndecided(const URL& url, const std::optional<std::string>& sourceApp, const BrowserTarget& target,
                       const std::string& reason);
    void logWasLoaded();
    void offerLoadedUnrouted(std::function<void()> then);
    // The first index is as good as it gets for now: what waits for it goes on.
    void firstIndexReady();
    // The first build ran past its limit: an index without signals naming what is still read.
    void routeWithoutIndex();
    // Offers a logged link in the picker with the context of this moment (as a new
    // entry for the same link when asked).
    void offer(const LogEntry& entry, bool newEntry);

    ModelConfig& config_;
    ContextTracker& context_;
    PickerQueue& picker_;
    Alerts& alerts_;
    std::shared_ptr<BackgroundServices> background_;

    SignalIndex index_;
    // recent() as of the revision of the log the last refreshLog saw, and a keepHistory setting.
    struct Recent {
        uint64_t revision = 0;
        bool keepHistory = false;
        std::vector<LogEntry> entries;
    };
    mutable std::optional<Recent> recent_;
    mutable std::optional<LogView> logView_;
    uint64_t logRevision_ = 0;
    Timestamp launchedAt_;
    std::shared_ptr<DecisionLog> log_;
    std::filesystem::path spareNote_;
    std::shared_ptr<Router> router_;
    bool logLoaded_ = false;
    std::vector<std::function<void()>> waitingForLog_;

    bool initialIndexReady_ = false;
    std::chrono::milliseconds firstIndexLimit_ = defaultFirstIndexLimit;
    std::vector<std::function<void()>> waitingForIndex_;
    bool offeredAgain_ = false;  // the links of an earlier run are in the picker queue
    std::vector<std::function<void()>> waitingForPicker_;
    // Each build takes the next number; a result older than the one in place is dropped.
    uint64_t indexBuildsStarted_ = 0;
    uint64_t indexInPlace_ = 0;
    int inFlight_ = 0;
    int pending_ = 0;
    struct KeptHandOff {
        std::string id;
        uint64_t inboxEntry = 0;
        std::set<std::string> opened;
        size_t next = 0;
        bool mayBeOpen = false;
    };
    std::optional<KeptHandOff> handOff_;
    // The links of each inbox entry still being routed.
    std::map<uint64_t, int> entryLinks_;
    // One thread, so the router's calls run in the order they were made; it also watches
    // the browsers it started (Router::Handling::settle).
    SerialWorker routerThread_{"qg-router"};
    // The watches of freshly started browsers that can only wait by themselves.
    QThreadPool launchWatches_;
    QThreadPool workers_;
};

}  // namespace qg
