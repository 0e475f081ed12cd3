/*
 * Puts the application's parts together and carries out the actions that cross them. The
 * constructor fills in defaults, checks the required parts and then makes the configuration,
 * services, routing and picker outcomes in that order, because the later ones are given the
 * earlier ones. start() loads the files and sets these going. A change of settings or rules passes
 * through the configuration first and then to whatever follows it, whether it came from a window,
 * the picker or a hand edit. Launches are handed to the router and make-default requests to a
 * worker pool, and both report back through callbacks.
 */
#include "app/Model/AppModel.hpp"

#include "Catalog/TargetLabel.hpp"
#include "LinkPrep/HTTPShortLinkExpander.hpp"
#include "OpenTabs/DevToolsWindows.hpp"
#include "Setup/XdgDefaults.hpp"
#include "Support/L10n.hpp"
#include "app/Model/AfterPicker.hpp"
#include "app/Model/FollowUp.hpp"
#include "app/Picker/PanelPickerQueue.hpp"
#include "app/Picker/PickerIcons.hpp"
#include "app/Platform/DesktopNotifier.hpp"

#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <stdexcept>
#include <string>

namespace qg {

// The picker's view of the model. Held strongly only by the model, so the picker's
// weak reference ends with the model.
class AppModel::PickerBridge : public PickerModel {
  public:
    explicit PickerBridge(AppModel& model) : model_(model) {}
    AppSettings settings() const override { return model_.config().settings(); }
    void updateSettings(const std::function<void(AppSettings&)>& change) override { model_.updateSettings(change); }
    // outcomes() is looked up at each call, not kept: the bridge is made before outcomes_ exists,
    // so a reference taken in its constructor would be to nothing.
    PickerEnvironment pickerEnvironment() const override { return model_.outcomes().pickerEnvironment(); }
    void choose(const PickerRequest& request, const Router::Choice& choice) override {
        model_.outcomes().choose(request, choice);
    }
    void chooseWindow(const PickerRequest& request, const URL& url, const OpenWindows::Entry& entry) override {
        model_.outcomes().chooseWindow(request, url, entry);
    }
    void cancel(const PickerRequest& request, const std::optional<std::string>& note) override {
        model_.outcomes().cancel(request, note);
    }
    void cancelUnanswered(const PickerRequest& request, const std::string& note) override {
        // Settled as an ordinary cancel first; the notice only adds what the user could not see.
        model_.outcomes().cancel(request, note);
        // A link without a host, such as a mailto: link, is named by its whole text.
        const std::string link = request.url.host().value_or(request.url.absoluteString());
        // Without history the tray lists no recent links: the link is only named.
        model_.parts_.notifier->notify(
            L10n::tr("A link was not opened"),
            model_.config().settings().keepHistory
                ? L10n::tr("The picker for %@ closed before a browser was chosen. The link waits under Recent Links "
                           "in QuillGate's tray menu.",
                           {link})
                : L10n::tr("The picker for %@ closed before a browser was chosen.", {link}));
    }

  private:
    AppModel& model_;
};

namespace {
// The desktop's parts have no default: a model without one is put together wrongly.
void require(const void* part, const char* name) {
    // The name completes the message, as in "the model is made without its link choosers".
    if (!part) throw std::invalid_argument(std::string("the model is made without its ") + name);
}
}  // namespace

AppModel::AppModel(QuillgatePaths paths, Workspace& workspace, Parts parts, QObject* parent)
    : QObject(parent), parts_(std::move(parts)) {
    // Made first because the default picker takes it. It only stores the reference here, so
    // handing out the unfinished model does no harm as long as nobody calls the bridge during
    // construction.
    pickerBridge_ = std::make_shared<PickerBridge>(*this);
    if (!parts_.picker) parts_.picker = std::make_unique<PanelPickerQueue>(pickerBridge_);
    if (!parts_.alerts) parts_.alerts = std::make_unique<Alerts>();
    if (!parts_.notifier) parts_.notifier = std::make_unique<DesktopNotifier>();
    if (!parts_.devTools) parts_.devTools = &CDP::open;
    // A tab is addressed by its browser's port and process as well as its target, so the endpoint
    // is built anew for each tab; the caller's time limit is passed on.
    if (!parts_.closeTab)
        parts_.closeTab = [](const Bounce::DevToolsTab& tab, std::chrono::milliseconds limit) {
            CDP::closeTarget(CDP::browserEndpoint(tab.port, tab.pid), tab.targetID, limit);
        };
    // Checked before the services are made, since that step dereferences the integration.
    require(parts_.integration.get(), "desktop integration");
    require(parts_.background.get(), "background services");
    // Windows that come of their own accord wait while a picker is up.
    parts_.alerts = std::make_unique<AlertsAfterPicker>(std::move(parts_.alerts), *parts_.picker);
    if (!parts_.runner) parts_.runner = std::make_shared<ProcessLaunchRunner>();
    if (!parts_.expander) parts_.expander = std::make_shared<HTTPShortLinkExpander>(5, std::chrono::seconds(2));
    if (!parts_.handlers) parts_.handlers = [] { return DesktopHandlers::current(); };
    if (!parts_.defaults) parts_.defaults = std::make_shared<InterfaceFlags>();

    // Takes references to the notifier and the alerts, so both must be in their final form by now.
    // Made before the alerts were wrapped, it would show its failures over an open picker.
    config_ = std::make_unique<ModelConfig>(std::move(paths), parts_.handlers, *parts_.notifier, *parts_.alerts);
    services_ = std::make_unique<ServiceSchedule>(*config_, workspace, *parts_.integration, parts_.background);
    // Needs the context that services_ owns, hence the order of these two.
    routing_ = std::make_unique<RoutingHost>(*config_, services_->context(), *parts_.picker, *parts_.alerts,
                                             parts_.background);
    outcomes_ = std::make_unique<PickerOutcomes>(*config_, *routing_, workspace, parts_.devTools, parts_.closeTab);
    // The settings window follows the model's parts, so they are made first.
    if (!parts_.settingsWindow && parts_.makeSettingsWindow) parts_.settingsWindow = parts_.makeSettingsWindow(*this);
    // Checked before the wrapping below: the wrapper itself is never null, so a later check would
    // let a missing window through.
    require(parts_.settingsWindow.get(), "settings window");
    parts_.settingsWindow =
        std::make_unique<SettingsWindowAfterPicker>(std::move(parts_.settingsWindow), *parts_.picker);
    if (!parts_.importDialogs) parts_.importDialogs = std::make_unique<ImportDialogs>();
    veljaImport_ = std::make_unique<VeljaImportFlow>(*this, workspace, *parts_.importDialogs);
    if (!parts_.choosers && parts_.makeChoosers) parts_.choosers = parts_.makeChoosers(*this, workspace, parts_.runner);
    require(parts_.choosers.get(), "link choosers");
}

// Members go in reverse order of declaration: the bridge first, then integrationWorker_, whose
// destructor waits for running work, and parts_ near the end. A make-default request still running
// therefore keeps a live integration. Moving parts_ below the pool would break that.
AppModel::~AppModel() = default;

void AppModel::start() {
    // The routing holds the started state, so repeated calls, such as those from open() and
    // openBrowser(), cost nothing and do not load the files twice.
    if (isStarted()) return;
    config_->load();
    // A hand edit of the rules or settings is followed like a change made here.
    config_->watchFiles([this](const ModelConfig::HandEdit& edit) {
        // One edit can carry both changes; the settings are then followed before the rules are
        // pushed.
        if (edit.settings) followSettings(*edit.settings);
        if (edit.rules) routing_->pushRules();
    });
    // The first index build, as early as it can begin: links received meanwhile wait
    // for it, after the follow-up below.
    routing_->buildFirstIndex();
    routing_->start(parts_.runner, parts_.expander);
    services_->start();
    routing_->whenInitialIndexReady([this] {
        routing_->startRefresher();
        // The popularity refresh is passed as a callback, so it runs when offerUnrouted calls it
        // and not straight after the refresher starts.
        routing_->offerUnrouted([this] { services_->refreshPopularity(false); });
    });
}

// Links go to the routing within this call, one request for each URL and all with the same source
// application. Import, launcher and bounce wait for a later turn of the event loop.
void AppModel::handle(const AppURLCommand& command, const std::optional<std::string>& sourceApp) {
    if (auto* open = std::get_if<AppURLCommand::Open>(&command.value)) {
        for (const auto& url : open->urls) routing_->receive({.url = url, .sourceApp = sourceApp});
    } else if (auto* pick = std::get_if<AppURLCommand::Pick>(&command.value)) {
        for (const auto& url : pick->urls) routing_->receive({.url = url, .sourceApp = sourceApp, .alwaysPick = true});
    } else if (std::holds_alternative<AppURLCommand::ImportSettings>(command.value)) {
        // After the caller's event (the import's windows are modal), and after a picker that is up.
        QTimer::singleShot(
            0, this, [this] { parts_.picker->whenIdle([this] { importFromVelja(VeljaPreferences::defaultFile()); }); });
    } else if (std::holds_alternative<AppURLCommand::Launcher>(command.value)) {
        // After the caller's event, as the hot key's action runs.
        QTimer::singleShot(0, this, [this] {
            // Tested when the event runs, so a command set between the URL's arrival and this
            // moment still counts.
            if (launcherCommand_) launcherCommand_();
        });
    } else if (std::holds_alternative<AppURLCommand::Bounce>(command.value)) {
        QTimer::singleShot(0, this, [this] {
            if (bounceCommand_) bounceCommand_();
        });
    } else {
        // Takes whatever the branches above do not name: a new kind of command without its own
        // branch would open the settings window.
        parts_.settingsWindow->show();
    }
}

void AppModel::setHotKeyCommands(std::function<void()> launcher, std::function<void()> bounce) {
    launcherCommand_ = std::move(launcher);
    bounceCommand_ = std::move(bounce);
}

void AppModel::importFromVelja(const std::filesystem::path& file) { veljaImport_->importFrom(file); }

// ---- Settings and rules changes

void AppModel::updateSettings(const std::function<void(AppSettings&)>& change) {
    // Nothing follows when the change made no difference or the settings file could not be read. A
    // failed save still returns a change, because the new settings are in effect in memory.
    // changeSettings may call `change` twice, on a copy and on the stored settings, so it must
    // give the same result both times.
    if (auto changed = config_->changeSettings(change)) followSettings(*changed);
}

void AppModel::followSettings(const ModelConfig::SettingsChange& change) {
    services_->followSettings(change.before, change.after);
    // The flag is true only when the Safari history switch flipped: false to true gives true, true
    // to true gives false.
    routing_->pushSettings(change.before.useSafariHistory != change.after.useSafariHistory);
}

void AppModel::updateRules(const std::function<void(RuleSet&)>& change) {
    config_->changeRules(change);
    // Pushed even if the store refused the change; the router then gets the rules already in
    // effect.
    routing_->pushRules();
}

void AppModel::reload() {
    // load() does not say what changed, so the services and the router are both given the whole
    // configuration rather than a difference.
    config_->load();
    services_->followConfig();
    routing_->pushConfig();
}

void AppModel::confirmDeleteRule(const Rule& rule) {
    const bool confirmed = parts_.alerts->confirm(
        {L10n::tr("Delete the rule \u201C%@\u201D?", {rule.name}),
         L10n::tr("The links it matched will go through your other rules, the signals and the picker again."),
         L10n::tr("Delete Rule"), true, true});
    if (!confirmed) return;
    // Matched by identifier in the rules the store holds at that moment, not by position in the
    // list shown. Rules added meanwhile stay, and a rule already gone makes this a removal of
    // nothing.
    updateRules(
        [id = rule.id](RuleSet& rules) { std::erase_if(rules.rules, [&](const Rule& r) { return r.id == id; }); });
}

void AppModel::setKeepHistory(bool on) {
    if (on == config_->settings().keepHistory) return;
    // Only switching off asks; switching on goes straight to the change. A refusal leaves the
    // setting untouched.
    if (!on && !parts_.alerts->confirm({L10n::tr("Stop keeping a history of links?"),
                                        L10n::tr("QuillGate's link history is deleted now and no record of links is "
                                                 "kept from now on. Your browsers' history is not touched."),
                                        L10n::tr("Turn Off History")}))
        return;
    updateSettings([on](AppSettings& settings) { settings.keepHistory = on; });
}

void AppModel::setAlternativeBrowser(const std::optional<BrowserTarget>& target) {
    // Capturing by reference is fine because the change is applied before updateSettings returns.
    // An empty target clears the choice.
    updateSettings([&](AppSettings& settings) { settings.alternativeBrowser = target; });
}

// ---- Opening in a given target

void AppModel::open(const URL& url, const BrowserTarget& target, const std::optional<std::string>& sourceApp,
                    std::function<void(const std::optional<std::string>&)> done) {
    // The router is fetched a few lines below, so the model has to be started by then.
    start();
    // Dated now, so time spent waiting for the router does not shift the link's time.
    LinkRequest request{url, sourceApp, std::nullopt, std::chrono::system_clock::now()};
    routing_->onRouter(
        [router = routing_->router(), request, target,
         reason = L10n::tr("opened by quillgate action")]() -> std::optional<std::string> {
            try {
                router->open(request, target, reason);
                return std::nullopt;
            } catch (const std::exception& error) {
                return std::string(error.what());
            }
        },
        [this, done = std::move(done)](std::optional<std::string> failure) {
            // The log is read again only after a launch that worked; `done` is told either way.
            if (!failure) routing_->refreshLog();
            done(failure);
        });
}

void AppModel::openBrowser(const BrowserTarget& target, std::function<void(const std::optional<std::string>&)> done) {
    start();
    // The same path as open(), without a log refresh since there is no new entry to show.
    routing_->onRouter(
        [router = routing_->router(), target]() -> std::optional<std::string> {
            try {
                router->openBrowser(target);
                return std::nullopt;
            } catch (const std::exception& error) {
                return std::string(error.what());
            }
        },
        [done = std::move(done)](std::optional<std::string> failure) { done(failure); });
}

void AppModel::openBrowser(const BrowserTarget& target) {
    openBrowser(target, [this, target](const std::optional<std::string>& error) {
        if (error)
            parts_.alerts->showFailure(L10n::tr("Could not open %@", {TargetLabel::text(target, config_->catalog())}),
                                       *error);
    });
}

// ---- Default applications and icons

void AppModel::makeDefaultBrowser() {
    makeDefault(&SystemIntegration::makeDefaultBrowser, L10n::tr("Could not set the default browser"));
}

void AppModel::makeDefaultMailApp() {
    makeDefault(&SystemIntegration::makeDefaultMailApp, L10n::tr("Could not set the default email app"));
}

void AppModel::makeDefault(void (SystemIntegration::*operation)(), const std::string& failure) {
    // The flag is set here and cleared only after the default status has been read again, so it
    // covers the whole attempt and not just the desktop's part.
    if (makingDefault_) return;
    makingDefault_ = true;
    Q_EMIT makeDefaultStarted();
    SystemIntegration* integration = parts_.integration.get();
    auto operating = QtConcurrent::run(&integrationWorker_, [integration, operation]() -> std::optional<std::string> {
        // A failure has to become a value here: followUp() drops the follow-up of work that
        // throws, which would leave makingDefault_ true and every later request ignored.
        try {
            (integration->*operation)();
            return std::nullopt;
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    });
    followUp(this, std::move(operating), [this, failure](std::optional<std::string> error) {
        if (error) parts_.alerts->showFailure(failure, *error);
        // The status read may answer after the model is gone, so its callback must not rely on
        // `this`.
        QPointer<AppModel> self(this);
        services_->refreshDefaultBrowserStatusInBackground([self] {
            if (!self) return;
            // Cleared before the signal, so that a slot asking isMakingDefault() gets false and
            // may start another attempt.
            self->makingDefault_ = false;
            Q_EMIT self->makeDefaultFinished();
        });
    });
}

QIcon AppModel::icon(const BrowserTarget& target) const {
    const CatalogBrowser* browser = config_->catalog().browser(target.browser);
    if (!browser) return PickerIcons::generic(QString::fromStdString(target.browser));
    return PickerIcons::application(browser->definition.id, browser->definition.name);
}

}  // namespace qg
