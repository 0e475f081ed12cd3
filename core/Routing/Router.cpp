/*
 * Takes a link from arrival to an opened browser, an ignored entry or a picker request, and writes
 * each stage to the decision log. A link is prepared and recorded first, then decided by the
 * pipeline, then checked against settings and link safety, and only then launched. An opening is
 * noted in the log before its program starts and its result is logged afterwards, so a stop in
 * between leaves a trace. One mutex guards the state, the compiled rules and the cached pipeline;
 * helpers that read them rely on their caller holding it.
 */
#include "Routing/Router.hpp"

#include "Catalog/TargetLabel.hpp"
#include "Domain/PublicSuffixList.hpp"
#include "Launch/LaunchCommand.hpp"
#include "LinkPrep/LinkPreparation.hpp"
#include "LinkPrep/TrackingParameters.hpp"
#include "Log/PickerOrdering.hpp"
#include "Model/ActivationToken.hpp"
#include "Rules/RuleAuthoring.hpp"
#include "Setup/RouterSetup.hpp"
#include "Support/L10n.hpp"

#include <unordered_set>

namespace qg {

namespace {

using Lines = std::vector<std::string>;

// The separator goes in front of each part but the first, so {"a", "b"} with ", " gives "a, b",
// and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

// For the trace lines of a dry run only: arguments are separated by single spaces and not quoted,
// so the text is for reading and not for handing to a shell.
std::string commandLine(const LaunchPlan& plan) {
    std::string out = plan.executable;
    for (const auto& argument : plan.arguments) out += " " + argument;
    return out;
}

std::string errorText(const std::exception& error) { return error.what(); }

// The single candidate a routed destination stands for in the picker.
std::vector<Candidate> candidatesOf(const Outcome& outcome) {
    // An outcome is either a question or a route, which is why the route is used below without a
    // test. A route to an app or an ignored link has no browser target and gives an empty list.
    if (auto* ask = outcome.asAsk()) return ask->candidates;
    auto* route = outcome.asRoute();
    if (auto* target = route->target.browserTarget()) return {Candidate{*target, 1.0, {route->reason}}};
    return {};
}

// Only the browser is carried over; the other members take their defaults, so a target in private
// mode loses that flag here too.
BrowserTarget browserLevel(const BrowserTarget& target) { return BrowserTarget{target.browser}; }

// The plan, and each plan tried after it, hands the token to its program.
void withActivation(LaunchPlan& plan, const std::string& token) {
    // The plan's environment is replaced, not added to. The recursion matters because a fallback
    // is started from its own plan and would otherwise start without the token.
    plan.environment = ActivationToken::environment(token);
    for (auto& fallback : plan.fallbacks) withActivation(fallback, token);
}

}  // namespace

// Stages whose routes are inferred from past or surrounding use. With the always-ask setting, a
// route from one of them becomes a question, while one from "rules" or "alternative" is still
// launched directly.
const std::set<std::string>& Router::guessStages() {
    // Never destroyed: pool jobs that outlive main may still read it.
    static const std::set<std::string>& stages = *new const std::set<std::string>{"session", "history", "context"};
    return stages;
}

// No lock is needed for the rules here, since no other thread can hold the router yet. Compiling
// them at once keeps compiledRules_ from ever being null, and link preparation dereferences it
// without a test.
Router::Router(RouterState state, std::shared_ptr<DecisionLog> log, LaunchRunnerPtr runner,
               ShortLinkExpanderPtr expander, std::shared_ptr<RulesStore> rules)
    : state_(std::move(state)), log_(std::move(log)), runner_(std::move(runner)), expander_(std::move(expander)),
      rules_(std::move(rules)) {
    rulesChanged();
}

// Returns a copy made under the lock, so the caller can read it while setters go on changing the
// router.
RouterState Router::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

// The cached pipeline was built from the old catalog, so it is dropped and built again at the next
// decision. The other setters follow the same rule; a new one that changes an input of the
// pipeline must do so too.
void Router::setCatalog(BrowserCatalog catalog) {
    std::lock_guard lock(mutex_);
    state_.catalog = std::move(catalog);
    pipeline_.reset();
}

void Router::setRules(RuleSet rules) {
    std::lock_guard lock(mutex_);
    state_.rules = std::move(rules);
    rulesChanged();
}

// Brings what is derived from state_.rules back in line with it: the compiled set, the index by id
// and the pipeline. Call it after each change of the rules, with the mutex held once the router is
// in use.
void Router::rulesChanged() {
    compiledRules_ = std::make_shared<const CompiledRuleSet>(state_.rules);
    ruleByID_.clear();
    std::unordered_set<std::string> repeated;
    const auto& list = compiledRules_->ruleSet().rules;
    for (size_t i = 0; i < list.size(); ++i)
        if (!ruleByID_.try_emplace(list[i].id, i).second) repeated.insert(list[i].id);
    // An id used twice cannot tell which rule decided, so it leaves the index altogether. Rules
    // with the ids a, b, a first give a→0 and b→1, then the third marks a as repeated, and only
    // b→1 remains.
    for (const auto& id : repeated) ruleByID_.erase(id);
    pipeline_.reset();
}

void Router::setIndex(SignalIndex index) {
    std::lock_guard lock(mutex_);
    // The index is replaced as a whole behind a pointer to const, so a copy of the state handed
    // out earlier keeps the index it had.
    state_.index = std::make_shared<const SignalIndex>(std::move(index));
    pipeline_.reset();
}

void Router::setSettings(AppSettings settings) {
    std::lock_guard lock(mutex_);
    state_.settings = std::move(settings);
    pipeline_.reset();
    // The log keeps its own copy of these two settings, so they are passed on under the same lock
    // that changes the state; otherwise the log would go on with the old retention.
    log_->setKeepHistory(state_.settings.keepHistory);
    log_->setRetention(state_.settings.logRetentionDays);
}

bool Router::isDryRun() const {
    std::lock_guard lock(mutex_);
    return state_.settings.dryRun;
}

// Hands out a copy, because a reference to the cached pipeline would dangle as soon as a setter
// resets it.
Pipeline Router::pipeline() const {
    std::lock_guard lock(mutex_);
    return pipelineLocked();
}

// Builds the pipeline at the first use after a change, so several setters in a row cost one build.
// The reference holds only while the caller keeps the mutex and changes neither rules nor
// settings.
const Pipeline& Router::pipelineLocked() const {
    if (!pipeline_) {
        const auto& s = state_;
        pipeline_ = RouterSetup::pipeline(s.catalog, compiledRules_, s.index,
                                          s.settings.orderedTargets(s.catalog.allTargets()), false, s.settings);
    }
    return *pipeline_;
}

// A link on its way through `handle`: the request as prepared, its log entry, and the
// trace so far, which every step adds to.
struct Router::PreparedLink {
    // From the end of preparation on, its URL is the one that was recorded and that will open,
    // with tracking parameters already gone if the setting asks for it.
    LinkRequest request;
    // Later updates of the log address the entry by this id, so a link ends up with one entry
    // however many steps it takes.
    UUID id;
    Lines lines;
    std::optional<URL> expandedFrom;
    std::optional<URL> trackersRemovedFrom;
    bool rulesTimedOut = false;  // the rules stage gave no answer in time
};

// A launch whose outcome the log gets either way.
struct Router::LoggedLaunch {
    // Kept apart from the trace in `opened`, which may already hold a line claiming success: the
    // locked screen's "opened the first picker choice" must not be in the log before the launch.
    Lines noted;                 // the trace the opening is noted with
    DecisionLog::Update opened;  // logged once the link opened; the launch's lines follow its trace
    DecisionLog::Update failed;  // logged when the launch failed; the failure line follows its trace
    std::string failurePrefix = "launch failed: ";
    // Opened without the user's word (a rule, the screen lock's first choice): not opened
    // at all when its opening cannot be noted.
    bool unattended = false;
};

// Lends the token to the router for one scope, so that plan() finds it without each launch method
// passing it along. The destructor clears it on exceptions too; a token left behind would go to
// the program of the next link. Create it only with the mutex held.
struct Router::Activation {
    Activation(Router& router, const std::string& token) : router_(router) { router_.activation_ = token; }
    ~Activation() { router_.activation_.clear(); }
    Activation(const Activation&) = delete;
    Activation& operator=(const Activation&) = delete;
    Router& router_;
};

RouterResult Router::handle(LinkRequest request, const RoutingContext& context, bool alwaysPick,
                            const ClickOverride& override) {
    // begin() has released the mutex when it returns, so waiting in settle() does not hold up
    // other links. A result without settle() is final already.
    auto handling = begin(std::move(request), context, alwaysPick, override);
    return handling.settle ? handling.settle() : std::move(handling.result);
}

Router::Handling Router::begin(LinkRequest request, const RoutingContext& context, bool alwaysPick,
                               const ClickOverride& override) {
    std::lock_guard lock(mutex_);
    Activation activation(*this, context.activationToken);
    // A link that may be open from an earlier run is never launched on its own, not even by a
    // rule; the user is asked.
    alwaysPick = alwaysPick || request.mayBeOpen;
    PreparedLink link = prepare(std::move(request), context);
    Outcome outcome = decide(link, context, override);
    // A result here ends the handling: a question, an ignored link, or a link opened because the
    // screen is locked. Without one the outcome is certain to be a route, so it is dereferenced
    // below.
    if (auto result = policies(link, outcome, context, alwaysPick, override)) {
        // The picker that asks takes the focus with the token instead.
        if (auto* pick = std::get_if<RouterResult::Pick>(&result->value))
            pick->request.activationToken = context.activationToken;
        return {std::move(*result), {}};
    }
    return launchAndLog(link, *outcome.asRoute(), context);
}

// Preparation (unwrap, expand, rewrite, upgrade), the source window, tracking parameters
// removed; then the link gets its log entry.
Router::PreparedLink Router::prepare(LinkRequest request, const RoutingContext& context) {
    const AppSettings& settings = state_.settings;
    // The matching rules are passed in because preparation may depend on them; the stages of the
    // pipeline then see the prepared URL, not the one that came in.
    auto prepared = LinkPreparation::prepare(request, context, settings, *compiledRules_, expander_.get());
    request.url = prepared.url;
    Lines lines = std::move(prepared.trace);

    if (request.sourceApp && !request.sourceClue.empty())
        lines.push_back("[source] " + *request.sourceApp + ", found by " + request.sourceClue);
    if (request.sourceWindow)
        lines.push_back("[source] window “" + *request.sourceWindow + "” in " +
                        request.sourceApp.value_or("unknown app"));

    std::optional<URL> trackersRemovedFrom;
    if (settings.stripTracking) {
        auto cleaned = TrackingParameters::clean(request.url);
        if (!cleaned.removed.empty()) {
            // Keeps the link as it was after expansion and rewriting but before removal, and only
            // if something was removed. The picker can tell by its absence that the link is
            // unchanged.
            trackersRemovedFrom = request.url;
            request.url = cleaned.url;
            lines.push_back("[tracking] removed: " + joined(cleaned.removed, ", "));
        }
    }

    // Recorded after the cleaning, so the log holds the URL that opens. The request is moved away
    // in the next statement, so this has to come first.
    const UUID id = log_->record(request);
    return PreparedLink{std::move(request), id, std::move(lines), std::move(prepared.expandedFrom),
                        std::move(trackersRemovedFrom)};
}

// The decision: the alternative browser when its modifier is held, else the pipeline's
// stages. With browser-level targets only, a profile decided becomes its browser.
Outcome Router::decide(PreparedLink& link, const RoutingContext& context, const ClickOverride& override) const {
    // Starts as an empty question, which either branch replaces. A held modifier skips the
    // pipeline entirely, and a trace entry is added by hand so that the log still explains the
    // choice.
    Decision decision{Outcome::ask({}), {}};
    if (auto* forced = override.openTarget()) {
        Reason reason{"alternative", L10n::tr("alternative browser (modifier held)"), std::nullopt};
        decision.outcome = Outcome::route(RouteTarget::open(*forced), reason);
        decision.trace.push_back({"alternative", "decided: modifier held, rules and signals skipped", {}});
    } else {
        decision = pipelineLocked().route(link.request, context);
    }
    for (const auto& entry : decision.trace) {
        link.lines.push_back(entry.line());
        // Remembered apart from the trace because the decision goes on with the later stages: the
        // user would see a suggestion and not learn that the rules had no say in it.
        if (entry.timedOut && entry.stage == "rules") link.rulesTimedOut = true;
    }

    Outcome outcome = std::move(decision.outcome);
    // Only a route is narrowed here. The candidates of a question go through pickerList(), where
    // the catalog filters what can be opened.
    if (auto* route = std::get_if<Outcome::Route>(&outcome.value)) {
        if (auto* target = route->target.browserTarget(); target && state_.catalog.browserLevelOnly)
            route->target = RouteTarget::open(browserLevel(*target));
    }
    return outcome;
}

// Between decision and launch: a route the user wants to confirm becomes a question, a link
// with safety findings always goes to the picker, a question goes to the picker, an ignored
// link is logged as such. Nothing when the decided route is to be launched.
std::optional<RouterResult> Router::policies(PreparedLink& link, Outcome& outcome, const RoutingContext& context,
                                             bool alwaysPick, const ClickOverride& override) {
    const AppSettings& settings = state_.settings;
    // Three causes lead to the picker: the caller or a link that may be open, the held modifier,
    // or the always-ask setting. The last one counts only for guesses: a route from "history" is
    // asked about, a route from "rules" is not.
    bool toPicker = alwaysPick || override.isPick() ||
                    (settings.alwaysAsk && outcome.asRoute() && guessStages().count(outcome.asRoute()->reason.stage));
    // The decided target stays on as the single candidate with its reason, so the picker can
    // suggest it. A decided app or an ignored link leaves no candidate.
    if (toPicker && outcome.asRoute()) outcome = Outcome::ask(candidatesOf(outcome));

    if (settings.checkLinkSafety) {
        // Comes before both launching and ignoring, so a finding also overrides a rule, the
        // alternative browser and a rule to ignore the link. It likewise comes before the
        // locked-screen case, which therefore never opens a link with findings.
        auto findings = LinkSafety::inspectAll(link.request.url);
        if (!findings.empty()) {
            std::vector<std::string> xss, domain;
            for (const auto& f : findings) (f.kind == LinkSafety::Finding::Kind::xss ? xss : domain).push_back(f.code);
            if (!xss.empty()) link.lines.push_back("[safety] possible XSS: " + joined(xss, ", "));
            if (!domain.empty()) link.lines.push_back("[safety] suspicious domain: " + joined(domain, ", "));
            // The entry stays pending until the user answers; choose() or cancel() later updates
            // it under the same id.
            log_->update(link.id, {.status = DecisionStatus::pending, .trace = link.lines});
            return pickerResult(link, pickerList(candidatesOf(outcome)), std::nullopt, std::move(findings));
        }
    }

    if (auto* question = outcome.asAsk()) return ask(link, question->candidates, context, alwaysPick);

    const auto& route = *outcome.asRoute();
    if (std::holds_alternative<RouteTarget::Ignore>(route.target.value)) {
        log_->update(link.id, {.status = DecisionStatus::ignored,
                               .reason = route.reason.detail,
                               .trace = link.lines,
                               .ruleID = route.reason.ruleID});
        return RouterResult{RouterResult::Ignored{link.id}};
    }
    return std::nullopt;
}

RouterResult Router::ask(PreparedLink& link, const std::vector<Candidate>& candidates, const RoutingContext& context,
                         bool alwaysPick) {
    auto list = pickerList(candidates);
    // The screen is asked about last: only a link bound for the picker pays for the question.
    if (state_.settings.noPickerWhenLocked && !alwaysPick && !list.empty() && context.screen.isLocked()) {
        const auto first = list.front().target;
        std::string detail = L10n::tr("screen locked: best suggestion");
        Lines opened = link.lines;
        // Goes only into the trace for success. `noted` and `failed` take the trace without it, so
        // a failed launch does not claim that the link was opened.
        opened.push_back("[locked] screen locked: opened the first picker choice");
        try {
            launchLogged(
                link.id,
                {.noted = link.lines,
                 .opened =
                     {.status = DecisionStatus::routed, .target = first, .reason = detail, .trace = std::move(opened)},
                 .failed = {.status = DecisionStatus::pending, .trace = link.lines},
                 .failurePrefix = "[locked] launch failed: ",
                 .unattended = true},
                [&](const LaunchRunner::Spawned& spawned) {
                    // The options are fixed to a new tab in the foreground and do not follow the
                    // settings, unlike the launches the user or a rule decides.
                    return launch(RouteTarget::open(first), link.request.url, {OpenIn::newTab, false}, spawned);
                });
            return RouterResult{RouterResult::Opened{link.id, RouteTarget::open(first), Reason{"locked", detail, {}}}};
        } catch (const std::exception&) {
            // launchLogged() has already set the entry back to pending and added the error before
            // throwing again, so only the picker is left to prepare. This covers an opening that
            // could not be noted as well as a browser that did not start.
            return pickerResult(link, std::move(list), timeoutNote(link), {});
        }
    }
    log_->update(link.id, {.status = DecisionStatus::pending, .trace = link.lines});
    return pickerResult(link, std::move(list), timeoutNote(link), {});
}

std::optional<std::string> Router::timeoutNote(const PreparedLink& link) {
    if (!link.rulesTimedOut) return std::nullopt;
    return L10n::tr("Your rules took too long with this link and were not applied.");
}

// The decided route launched with the options of the deciding rule, if any. A failed launch
// goes to the picker with a note, the failure in the trace. A started browser is watched
// by the caller (`settle`), without the router.
Router::Handling Router::launchAndLog(PreparedLink& link, const Outcome::Route& route, const RoutingContext& context) {
    // Held as a copy, as `options` is worked out from its action. For a route from another stage
    // there is no rule, and the user's settings alone apply.
    const std::optional<Rule> decidingRule = this->decidingRule(route, link, context);
    auto options = OpenOptions::resolve(state_.settings.openOptions(), decidingRule ? &decidingRule->action : nullptr);
    auto* browserTarget = route.target.browserTarget();
    std::optional<BrowserTarget> target = browserTarget ? std::optional<BrowserTarget>(*browserTarget) : std::nullopt;
    LoggedLaunch launching{.noted = link.lines,
                           .opened = {.status = DecisionStatus::routed,
                                      .target = target,
                                      .reason = route.reason.detail,
                                      .trace = link.lines,
                                      .ruleID = route.reason.ruleID},
                           .failed = {.status = DecisionStatus::pending, .trace = link.lines}};
    RouterResult opened{RouterResult::Opened{link.id, route.target, route.reason}};
    std::string where = label(route.target);
    Started started;
    try {
        // Planned first, so that the browser starts right after its opening is noted.
        auto launchPlan = plan(route.target, link.request.url, options);
        // Noted as unattended, so when the note fails this throws and the link goes to the picker
        // instead of opening. The order is essential: after a stop, the note is the only sign that
        // a browser may already have the link.
        noteOpening(link.id, launching.opened.status, launching.opened.target, launching.noted, true);
        if (launchPlan) started = startPlan(*launchPlan, spawnedFor(link.id));
    } catch (const std::exception& error) {
        logFailed(link.id, launching, error);
        return {launchFailed(link, where, error), {}};
    }
    // Nothing left to wait for: a dry run, a plan with fallbacks that was run to its end, or a
    // destination that needs no program. The entry gets its final state at once.
    if (!started.watch) {
        logOpened(link.id, std::move(launching), started.lines);
        return {std::move(opened), {}};
    }
    // Both are read out before `started` moves into the closure; afterwards its watch would be
    // empty.
    const int ended = started.watch.ended;
    const auto deadline = started.watch.deadline;
    // Runs later, outside the router's lock, with copies of what it needs. It still uses `this`,
    // so the router has to outlive the call. The mutex is taken only after a failure, because the
    // picker's list is built from the state.
    auto settle = [this, link, where, launching = std::move(launching), started = std::move(started),
                   opened]() -> RouterResult {
        try {
            started.watch.finish();
        } catch (const std::exception& error) {
            logFailed(link.id, launching, error);
            std::lock_guard lock(mutex_);
            return launchFailed(link, where, error);
        }
        logOpened(link.id, launching, started.lines);
        return opened;
    };
    return {opened, std::move(settle), ended, deadline};
}

// Calls pickerList() with no candidates, as the target just tried has failed and should not be
// suggested again. The failure itself must be logged by the caller; the mutex has to be held.
RouterResult Router::launchFailed(const PreparedLink& link, const std::string& where,
                                  const std::exception& error) const {
    auto note = L10n::tr("Could not open in %@: %@", {where, errorText(error)});
    return pickerResult(link, pickerList({}), note, {});
}

RouterResult Router::pickerResult(const PreparedLink& link, std::vector<Candidate> candidates,
                                  std::optional<std::string> note, std::vector<LinkSafety::Finding> findings) const {
    const auto& request = link.request;
    // A more specific note wins: after a failed launch the user reads why it failed, and the
    // reminder that the link may be open already appears only when there is nothing else to say.
    if (request.mayBeOpen && !note) note = DecisionLog::mayBeOpenNote();
    return RouterResult{RouterResult::Pick{PickerRequest{link.id, request.url, request.sourceApp, request.sourceWindow,
                                                         std::move(candidates), std::move(note), std::move(findings),
                                                         link.expandedFrom, link.trackersRemovedFrom}}};
}

// Builds the picker for a logged link without launching anything, even when a rule would decide
// it: the route only becomes the suggestion. The URL is not prepared again, since the entry holds
// the prepared one.
PickerRequest Router::offer(const LogEntry& entry, const RoutingContext& context, bool newEntry) {
    std::lock_guard lock(mutex_);
    LinkRequest request{entry.url, entry.sourceApp, entry.sourceWindow, entry.receivedAt};
    UUID id = entry.id;
    // A new entry is dated now, while the decision below still uses the time the link first came.
    // Without newEntry the old entry is reused and the later choice updates it.
    if (newEntry) id = log_->record(LinkRequest{entry.url, entry.sourceApp, entry.sourceWindow, context.now});
    auto decision = pipelineLocked().route(request, context);
    std::vector<LinkSafety::Finding> findings;
    // A link offered again shows its warnings again.
    if (state_.settings.checkLinkSafety) findings = LinkSafety::inspectAll(entry.url);
    // A link whose browser was being started when QuillGate stopped is asked about, never opened twice.
    std::optional<std::string> note;
    if (entry.reason == DecisionLog::mayBeOpenReason()) note = DecisionLog::mayBeOpenNote();
    return PickerRequest{id,
                         entry.url,
                         entry.sourceApp,
                         entry.sourceWindow,
                         pickerList(candidatesOf(decision.outcome)),
                         std::move(note),
                         std::move(findings),
                         std::nullopt,
                         std::nullopt};
}

// The returned text tells only that the rule could not be saved; the link has been opened all the
// same. A failed launch is thrown instead, after it was logged, and the rule saved before it
// stays.
std::optional<std::string> Router::choose(const UUID& id, const Choice& choice) {
    std::lock_guard lock(mutex_);
    Lines lines;
    std::optional<std::string> notSaved;
    auto scope = choice.remember;
    // A lasting rule would keep a record of a visit meant to be private, so the wish to remember
    // is dropped and the trace says so.
    if (choice.privateMode && scope) {
        lines.push_back("private window: nothing remembered");
        scope.reset();
    }
    std::optional<Timestamp> expiry;
    if (choice.duration) expiry = choice.duration->expiry(choice.now, choice.calendar);
    if (scope) {
        auto targetLabel = TargetLabel::text(choice.target, state_.catalog);
        auto rule =
            RuleAuthoring::remember(*scope, choice.url, choice.target, targetLabel, expiry, PublicSuffixList::shared(),
                                    choice.duration ? std::optional(choice.duration->title()) : std::nullopt);
        if (auto same = rule ? RuleAuthoring::sameRule(*rule, rules_->current()) : std::nullopt) {
            // Remembered before (a link offered again, a choice made twice): the rule stays as it is.
            lines.push_back("rule kept: " + same->name + " (already remembered)");
            rule.reset();
        }
        if (rule) {
            try {
                // The rule is added to what the store holds at this moment, not to the router's
                // copy, so changes saved elsewhere are kept. The stored result then becomes the
                // router's set and has to be compiled before the next link.
                state_.rules = rules_->modify(
                    [&](const RuleSet& current) { return RuleAuthoring::adding(*rule, current, choice.now); });
                rulesChanged();
                std::string line = "rule created: " + rule->name;
                if (rule->expiresAt) line += ", expires " + Time::iso8601(*rule->expiresAt, "UTC");
                lines.push_back(line);
            } catch (const std::exception& error) {
                // Not thrown on: failing to save a rule is no reason to leave the chosen link
                // unopened. The message goes both to the trace and to the caller.
                notSaved = errorText(error);
                lines.push_back("rule not saved: " + *notSaved);
            }
        }
    }

    BrowserTarget launchTarget = choice.target;
    if (state_.catalog.browserLevelOnly) {
        launchTarget = browserLevel(choice.target);
    } else if (choice.privateMode) {
        auto* browser = state_.catalog.browser(choice.target.browser);
        if (browser && BrowserFamilies::supportsPrivateMode(browser->definition.family))
            launchTarget.privateMode = true;
    }
    // The choice may override where the link opens; whether it opens in the background comes from
    // the settings alone.
    OpenOptions options{choice.openIn.value_or(state_.settings.openIn), state_.settings.openInBackground};
    Activation activation(*this, choice.activationToken);
    launchLogged(
        id,
        {.noted = lines,
         .opened = {.status = DecisionStatus::picked,
                    .target = launchTarget,
                    .reason = "picked",
                    .trace = lines,
                    .url = choice.url},
         .failed = {.status = DecisionStatus::failed, .target = launchTarget, .trace = lines, .url = choice.url}},
        [&](const LaunchRunner::Spawned& spawned) {
            return launch(RouteTarget::open(launchTarget), choice.url, options, spawned);
        });
    return notSaved;
}

void Router::cancel(const UUID& id, const std::optional<std::string>& note) {
    std::lock_guard lock(mutex_);
    Lines lines;
    if (note) lines.push_back(*note);
    log_->update(id, {.status = DecisionStatus::cancelled, .trace = std::move(lines)});
}

void Router::chooseWindow(const UUID& id, const URL& url, const OpenWindows::Entry& entry, const BrowserTarget& target,
                          const std::optional<std::string>& devToolsFailure) {
    std::lock_guard lock(mutex_);
    const auto& window = entry.window;
    std::optional<LaunchPlan> newTab;
    // Planned before launchLogged(), so a target that cannot be planned is logged as failed
    // without ever being noted as opening.
    try {
        // The chosen window's browser gets a new tab.
        newTab = LaunchCommand::plan(RouteTarget::open(target), url, state_.catalog,
                                     OpenOptions{OpenIn::newTab, state_.settings.openInBackground});
    } catch (const std::exception& error) {
        log_->update(id, {.status = DecisionStatus::failed,
                          .target = target,
                          .trace = {"launch failed: " + errorText(error)},
                          .url = url});
        throw;
    }
    const LaunchPlan plan = *newTab;
    Lines lines{"open window chosen (" + std::to_string(window.tabCount) + " tabs)"};
    if (devToolsFailure)
        lines.push_back("the chosen window could not be used (" + *devToolsFailure + "), opened in a new tab");
    // A failed window choice logs only the failure.
    launchLogged(
        id,
        {.noted = lines,
         .opened = {.status = DecisionStatus::picked, .target = target, .reason = "picked", .trace = lines, .url = url},
         .failed = {.status = DecisionStatus::failed, .target = target, .url = url}},
        [&](const LaunchRunner::Spawned& spawned) { return run(plan, spawned); });
}

// For a window that was already reached in another way: nothing is launched, so no opening is
// noted and the entry goes straight to picked.
void Router::recordWindowChoice(const UUID& id, const BrowserTarget& target, const std::vector<std::string>& notes) {
    std::lock_guard lock(mutex_);
    Lines lines{"open window chosen"};
    lines.insert(lines.end(), notes.begin(), notes.end());
    log_->update(id,
                 {.status = DecisionStatus::picked, .target = target, .reason = "picked", .trace = std::move(lines)});
}

// Shows how a link would be decided and leaves no mark: nothing is recorded, noted or launched.
// The preparation's lines are put before the pipeline's entries, so the trace reads in the order
// the steps ran.
Decision Router::test(const LinkRequest& original, const RoutingContext& context) {
    std::lock_guard lock(mutex_);
    LinkRequest request = original;
    // No expander: the tester never goes to the network.
    auto prepared = LinkPreparation::prepare(request, context, state_.settings, *compiledRules_, nullptr);
    request.url = prepared.url;
    auto decision = pipelineLocked().route(request, context);
    std::vector<TraceEntry> trace;
    for (const auto& line : prepared.trace) trace.push_back({"prepare", line, {}});
    trace.insert(trace.end(), decision.trace.begin(), decision.trace.end());
    decision.trace = std::move(trace);
    return decision;
}

// Opens in a given target without asking the rules or the picker. Tracking parameters are still
// removed, before recording, so the log and the browser get the same URL. A failed launch is
// logged and then thrown to the caller.
UUID Router::open(LinkRequest request, const BrowserTarget& target, const std::string& reason) {
    std::lock_guard lock(mutex_);
    Lines lines;
    if (state_.settings.stripTracking) {
        auto cleaned = TrackingParameters::clean(request.url);
        if (!cleaned.removed.empty()) {
            request.url = cleaned.url;
            lines.push_back("[tracking] removed: " + joined(cleaned.removed, ", "));
        }
    }
    UUID id = log_->record(request);
    Lines opened = lines;
    opened.push_back("[" + reason + "] opened directly");
    launchLogged(
        id,
        {.noted = lines,
         .opened = {.status = DecisionStatus::routed, .target = target, .reason = reason, .trace = std::move(opened)},
         .failed = {.status = DecisionStatus::failed, .target = target, .trace = lines}},
        [&](const LaunchRunner::Spawned& spawned) {
            return launch(RouteTarget::open(target), request.url, state_.settings.openOptions(), spawned);
        });
    return id;
}

// There is no link here and so no log entry; the plan's warnings go back to the caller, and an
// error from the runner is passed on.
std::vector<std::string> Router::openBrowser(const BrowserTarget& target) {
    std::lock_guard lock(mutex_);
    auto plan = LaunchCommand::planWithoutURL(target, state_.catalog, OpenOptions{state_.settings.openIn, false});
    Lines lines = plan.warnings;
    if (state_.settings.dryRun) {
        lines.push_back("dry run: " + commandLine(plan));
        return lines;
    }
    runner_->run(plan);
    return lines;
}

std::vector<Candidate> Router::pickerList(const std::vector<Candidate>& candidates) const {
    auto usage = log_->usage();
    std::vector<Candidate> kept;
    for (const auto& c : candidates)
        if (c.weight != 0 || !c.reasons.empty()) kept.push_back(c);
    auto openable = state_.catalog.openable(kept);
    auto visible = state_.settings.orderedTargets(state_.catalog.allTargets());
    // Ordering by usage also needs the history to be kept; with either setting off, the usage
    // figures do not decide the order.
    bool byUsage = state_.settings.orderByUsage && state_.settings.keepHistory;
    return PickerOrdering::complete(openable, visible, usage, byUsage);
}

// The one order for launches run to their end: note the opening, start, log the result. An
// exception from the note or the start is logged as the failure and thrown again. The last step is
// outside the try, so trouble in logging a success is not recorded as a failed launch.
void Router::launchLogged(const UUID& id, LoggedLaunch launching,
                          const std::function<Lines(const LaunchRunner::Spawned&)>& start) {
    Lines launched;
    try {
        noteOpening(id, launching.opened.status, launching.opened.target, launching.noted, launching.unattended);
        launched = start(spawnedFor(id));
    } catch (const std::exception& error) {
        logFailed(id, std::move(launching), error);
        throw;
    }
    logOpened(id, std::move(launching), launched);
}

// Takes the launch by value: settle() passes its own captured copy, which stays as it was while
// the lines are added here.
void Router::logOpened(const UUID& id, LoggedLaunch launching, const Lines& lines) {
    auto& trace = launching.opened.trace;
    trace.insert(trace.end(), lines.begin(), lines.end());
    log_->update(id, launching.opened);
}

void Router::logFailed(const UUID& id, LoggedLaunch launching, const std::exception& error) {
    launching.failed.trace.push_back(launching.failurePrefix + errorText(error));
    log_->update(id, launching.failed);
}

void Router::noteOpening(const UUID& id, DecisionStatus outcome, const std::optional<BrowserTarget>& target,
                         const Lines& lines, bool unattended) {
    // The conditions are checked in order: a dry run opens nothing and is not noted at all; a
    // successful note lets the launch go on; after a failed note only an attended launch goes on,
    // since the user asked for it and would notice a second opening.
    if (state_.settings.dryRun || log_->opening(id, outcome, target, lines) || !unattended) return;
    // A start after a stop would not know the link was opened, and would open it again.
    throw std::runtime_error(
        L10n::tr("QuillGate could not note on disk that it is opening this link (see the log's problem), so it "
                 "does not open it without asking: after a stop it would open it a second time"));
}

LaunchRunner::Spawned Router::spawnedFor(const UUID& id) const {
    // Holds the log itself and not the router, so the callback stays valid and needs no router
    // lock when the launcher reports a step. The two steps bracket the start and let the log tell
    // "about to start" from "started".
    return [log = log_, id](Launcher::SpawnStep step) {
        if (step == Launcher::SpawnStep::starting)
            log->spawning(id);
        else
            log->started(id);
    };
}

// Returns nothing for a destination that needs no program. The front-window lookup is passed only
// if the state has one, and it carries its own copy of the catalog.
std::optional<LaunchPlan> Router::plan(const RouteTarget& destination, const URL& url, const OpenOptions& options) {
    RouterState::ProfileWindow profileWindow = state_.profileWindow;
    std::function<std::optional<std::string>(const BrowserTarget&)> frontWindow;
    if (profileWindow) {
        BrowserCatalog catalog = state_.catalog;
        frontWindow = [profileWindow, catalog](const BrowserTarget& target) { return profileWindow(target, catalog); };
    }
    auto made = LaunchCommand::plan(destination, url, state_.catalog, options, frontWindow);
    if (made) withActivation(*made, activation_);
    return made;
}

std::vector<std::string> Router::launch(const RouteTarget& destination, const URL& url, const OpenOptions& options,
                                        const LaunchRunner::Spawned& spawned) {
    auto launchPlan = plan(destination, url, options);
    if (!launchPlan) return {};
    return run(*launchPlan, spawned);
}

Router::Started Router::startPlan(const LaunchPlan& launchPlan, const LaunchRunner::Spawned& spawned) {
    // Fallbacks are tried one after another; such a plan is run to its end here.
    if (state_.settings.dryRun || !launchPlan.fallbacks.empty()) return {run(launchPlan, spawned), {}};
    Lines lines = launchPlan.warnings;
    return {std::move(lines), runner_->begin(launchPlan, spawned)};
}

// Returns the trace lines of the launch that worked, including the failures before it. Throws when
// neither the plan nor a fallback could be run.
std::vector<std::string> Router::run(const LaunchPlan& plan, const LaunchRunner::Spawned& spawned) {
    Lines lines = plan.warnings;
    if (state_.settings.dryRun) {
        lines.push_back("dry run: " + commandLine(plan));
        for (const auto& fallback : plan.fallbacks) lines.push_back("dry run, if that fails: " + commandLine(fallback));
        return lines;
    }
    try {
        runner_->run(plan, spawned);
        return lines;
    } catch (const std::exception& error) {
        // Without fallbacks the original exception passes through unchanged, with its own type and
        // text.
        if (plan.fallbacks.empty()) throw;
        lines.push_back(plan.fallbackNote.value_or("fallback") + ": " + errorText(error));
        // When every fallback fails, the first error is the one the user needs to see.
        std::string first = errorText(error);
        for (size_t i = 0; i < plan.fallbacks.size(); ++i) {
            try {
                runner_->run(plan.fallbacks[i], spawned);
                return lines;
            } catch (const std::exception& fallbackError) {
                lines.push_back("fallback failed: " + errorText(fallbackError));
                // Only the last failure throws. If the plan fails with "A" and two fallbacks with
                // "B" and "C", the message is "A; fallback failed: C".
                if (i + 1 == plan.fallbacks.size()) throw std::runtime_error(first + "; " + lines.back());
            }
        }
        throw;
    }
}

std::optional<Rule> Router::decidingRule(const Outcome::Route& route, const PreparedLink& link,
                                         const RoutingContext& context) const {
    // Other stages have no rule behind them, so their launches use the plain settings.
    if (route.reason.stage != "rules") return std::nullopt;
    // The rules stage names the rule it decided by; only a set that gives two rules one id
    // makes the rules be matched again.
    if (route.reason.ruleID)
        if (auto it = ruleByID_.find(*route.reason.ruleID); it != ruleByID_.end())
            return compiledRules_->ruleSet().rules[it->second];
    // Reached when the reason has no id or the index does not know it, as with an id used twice.
    // The match uses the prepared request, the same one the pipeline decided on.
    return compiledRules_->decidingRule(route.target, link.request, context);
}

// The name used in the note about a failed launch. Apps are named by their desktop id; an ignored
// link has no name and gives an empty string.
std::string Router::label(const RouteTarget& destination) const {
    if (auto* target = destination.browserTarget()) return TargetLabel::text(*target, state_.catalog);
    if (auto* app = std::get_if<RouteTarget::OpenInApp>(&destination.value)) return app->desktopID;
    if (auto* link = std::get_if<RouteTarget::OpenLink>(&destination.value)) return link->desktopID;
    return {};
}

}  // namespace qg
