#pragma once

#include "LinkPrep/ShortLinkExpanding.hpp"
#include "Log/DecisionLog.hpp"
#include "Model/LinkRequest.hpp"
#include "Model/RoutingContext.hpp"
#include "OpenTabs/OpenWindows.hpp"
#include "Pipeline/Pipeline.hpp"
#include "Routing/ClickOverride.hpp"
#include "Routing/LaunchRunner.hpp"
#include "Routing/RouterResult.hpp"
#include "Routing/RouterState.hpp"
#include "Rules/CompiledRuleSet.hpp"
#include "Rules/RememberDuration.hpp"
#include "Rules/RememberScope.hpp"
#include "Rules/RulesStore.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace qg {

// Takes every web link from preparation to an opened browser, an ignored link or
// a picker request, and finishes picker requests with the user's choice. One call
// at a time: each operation holds the router for its whole run, launches included,
// except the watch of a browser that `begin` started, which runs without it.
// Every change of the rules goes through the shared RulesStore.
class Router {
  public:
    // The stages whose decisions are guesses: with `alwaysAsk` they go to the picker.
    static const std::set<std::string>& guessStages();

    Router(RouterState state, std::shared_ptr<DecisionLog> log, LaunchRunnerPtr runner, ShortLinkExpanderPtr expander,
           std::shared_ptr<RulesStore> rules);

    RouterState state() const;
    void setCatalog(BrowserCatalog catalog);
    void setRules(RuleSet rules);
    void setIndex(SignalIndex index);
    // Also passes keep-history and retention on to the log.
    void setSettings(AppSettings settings);
    const std::shared_ptr<DecisionLog>& log() const { return log_; }
    const std::shared_ptr<RulesStore>& rulesStore() const { return rules_; }
    bool isDryRun() const;

    // The pipeline for the current state (assembled once per change of the state).
    Pipeline pipeline() const;

    // Routes one link. Never throws.
    RouterResult handle(LinkRequest request, const RoutingContext& context, bool alwaysPick,
                        const ClickOverride& override);
    // `handle` in two steps, so that the watch of a freshly started browser runs beside
    // the router instead of holding it. Without `settle`, `result` is what `handle` gives.
    // With it, a browser was started and `settle` (called once, from any thread) waits
    // out its watch, logs the launch and returns the final result: the link opened, or
    // the picker with the failure's note. Neither throws. Once `ended` is readable or the
    // deadline has passed, `settle` no longer waits (Launcher::Watch); `ended` is -1 when
    // there is no such descriptor, and stays open for as long as `settle` exists.
    struct Handling {
        RouterResult result;
        std::function<RouterResult()> settle;
        int ended = -1;
        std::chrono::steady_clock::time_point deadline{};
    };
    Handling begin(LinkRequest request, const RoutingContext& context, bool alwaysPick, const ClickOverride& override);
    // A logged link offered (again) in the picker; with `newEntry` it gets a new log entry.
    PickerRequest offer(const LogEntry& entry, const RoutingContext& context, bool newEntry);
    // A choice the user made in the picker.
    struct Choice {
        URL url;  // the link as it is opened (it may have been edited)
        BrowserTarget target;
        std::optional<RememberScope> remember = std::nullopt;     // a rule for the choice, for links like this one
        bool privateMode = false;                                 // in a private window, and nothing remembered
        std::optional<OpenIn> openIn = std::nullopt;              // else as the settings say
        std::optional<RememberDuration> duration = std::nullopt;  // how long the rule lasts; else for good
        Timestamp now = std::chrono::system_clock::now();         // when the choice was made: the rule's start
        Calendar calendar = Calendar::current();                  // counts the rule's duration
        std::string activationToken = {};                         // handed to the browser; empty: none
    };
    // The user's choice for the entry: remembered first (never for a private window), then
    // launched and logged as picked. Throws the launch error after logging it as failed.
    // Returns why the choice was not remembered when its rule could not be saved.
    std::optional<std::string> choose(const UUID& id, const Choice& choice);
    void cancel(const UUID& id, const std::optional<std::string>& note);
    // Opens the link in a listed window (script plan with a new-tab fallback). Throws.
    void chooseWindow(const UUID& id, const URL& url, const OpenWindows::Entry& window, const BrowserTarget& target,
                      const std::optional<std::string>& devToolsFailure);
    // A window choice the application carried out itself.
    void recordWindowChoice(const UUID& id, const BrowserTarget& target, const std::vector<std::string>& notes);
    // The rule tester's dry decision: nothing is logged, launched or fetched.
    Decision test(const LinkRequest& request, const RoutingContext& context);

    // Opens a link in the given target without deciding, and logs it. Throws.
    UUID open(LinkRequest request, const BrowserTarget& target, const std::string& reason);
    // Starts a browser target without a link; returns the launch's lines. Throws.
    std::vector<std::string> openBrowser(const BrowserTarget& target);

  private:
    struct PreparedLink;
    struct LoggedLaunch;

    // The steps of `handle`, in order; each but the last may end the handling with a result.
    PreparedLink prepare(LinkRequest request, const RoutingContext& context);
    Outcome decide(PreparedLink& link, const RoutingContext& context, const ClickOverride& override) const;
    std::optional<RouterResult> policies(PreparedLink& link, Outcome& outcome, const RoutingContext& context,
                                         bool alwaysPick, const ClickOverride& override);
    Handling launchAndLog(PreparedLink& link, const Outcome::Route& route, const RoutingContext& context);
    // The picker for a link whose decided route failed to launch.
    RouterResult launchFailed(const PreparedLink& link, const std::string& where, const std::exception& error) const;
    // The picker, or with the screen locked the first suggestion opened instead.
    RouterResult ask(PreparedLink& link, const std::vector<Candidate>& candidates, const RoutingContext& context,
                     bool alwaysPick);
    // The picker's note when the rules could not decide in time.
    static std::optional<std::string> timeoutNote(const PreparedLink& link);
    RouterResult pickerResult(const PreparedLink& link, std::vector<Candidate> candidates,
                              std::optional<std::string> note, std::vector<LinkSafety::Finding> findings) const;

    // Launches the link of a logged entry with `start` and logs how it went; a failed launch
    // is rethrown once logged.
    // `start` is given what tells the log that the program started.
    void launchLogged(const UUID& id, LoggedLaunch launching,
                      const std::function<std::vector<std::string>(const LaunchRunner::Spawned&)>& start);
    void logOpened(const UUID& id, LoggedLaunch launching, const std::vector<std::string>& lines);
    void logFailed(const UUID& id, LoggedLaunch launching, const std::exception& error);
    const Pipeline& pipelineLocked() const;
    // After the rules changed: compiles them, and the pipeline is assembled anew.
    void rulesChanged();
    std::vector<Candidate> pickerList(const std::vector<Candidate>& candidates) const;
    // Before a launch: the log notes durably what the entry becomes once opened (not in a dry
    // run). Throws when it cannot and the launch is `unattended` (no one asked for it).
    void noteOpening(const UUID& id, DecisionStatus outcome, const std::optional<BrowserTarget>& target,
                     const std::vector<std::string>& lines, bool unattended);
    // Once the program of the entry's noted opening has started, the log's note says so.
    LaunchRunner::Spawned spawnedFor(const UUID& id) const;
    std::vector<std::string> launch(const RouteTarget& destination, const URL& url, const OpenOptions& options,
                                    const LaunchRunner::Spawned& spawned);
    std::vector<std::string> run(const LaunchPlan& plan, const LaunchRunner::Spawned& spawned = {});
    // `launch` up to the started program: its lines, and the watch left to run, if any.
    struct Started {
        std::vector<std::string> lines;
        Launcher::Watch watch;
    };
    Started startPlan(const LaunchPlan& launchPlan, const LaunchRunner::Spawned& spawned);
    std::optional<LaunchPlan> plan(const RouteTarget& destination, const URL& url, const OpenOptions& options);
    std::string label(const RouteTarget& destination) const;
    // The rule behind a route the rules stage decided.
    std::optional<Rule> decidingRule(const Outcome::Route& route, const PreparedLink& link,
                                     const RoutingContext& context) const;
    // The activation token of the launch the router is carrying out now, which every
    // plan made meanwhile hands to its program (set for one operation under the lock).
    struct Activation;
    std::string activation_;

    RouterState state_;
    std::shared_ptr<const CompiledRuleSet> compiledRules_;
    // The place of each rule whose id no other rule of the set has.
    std::unordered_map<std::string, size_t> ruleByID_;
    mutable std::optional<Pipeline> pipeline_;  // for state_; reset by every change of it
    std::shared_ptr<DecisionLog> log_;
    LaunchRunnerPtr runner_;
    ShortLinkExpanderPtr expander_;
    std::shared_ptr<RulesStore> rules_;
    mutable std::mutex mutex_;
};

}  // namespace qg
