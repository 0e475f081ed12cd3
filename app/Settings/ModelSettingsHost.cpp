/*
 * Gives the settings tabs one object to talk to, and passes their calls on to the parts of the
 * application model that do the work. Data flows back in two ways: getters read the model
 * directly, and the constructor ties the model's signals to signals of the same name here, so a
 * tab connects only to this host. Nothing is cached, so a getter called from a signal handler sees
 * the model's present state. Calls that need a running model check isStarted() first and otherwise
 * do nothing.
 */
#include "app/Settings/ModelSettingsHost.hpp"

#include "Support/L10n.hpp"
#include "app/Model/AppModel.hpp"

#include "app/Platform/DesktopPlatform.hpp"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

#include <stdexcept>

namespace qg {

// Signals are connected straight to signals, so each one is passed on without a slot between. A
// new signal of the model reaches the tabs only once it is connected here too. The model must
// outlive this object, which keeps a reference to it.
ModelSettingsHost::ModelSettingsHost(AppModel& model) : model_(model), desktop_(model) {
    ModelConfig* config = &model.config();
    connect(config, &ModelConfig::settingsChanged, this, &ModelSettingsHost::settingsChanged);
    connect(config, &ModelConfig::rulesChanged, this, &ModelSettingsHost::rulesChanged);
    connect(config, &ModelConfig::catalogChanged, this, &ModelSettingsHost::catalogChanged);
    connect(config, &ModelConfig::loadErrorsChanged, this, &ModelSettingsHost::loadErrorsChanged);
    connect(config, &ModelConfig::ruleToEditChanged, this, &ModelSettingsHost::ruleToEditChanged);
    connect(config, &ModelConfig::fileProblemsChanged, this, &ModelSettingsHost::fileProblemsChanged);
    RoutingHost* routing = &model.routing();
    connect(routing, &RoutingHost::entriesChanged, this, &ModelSettingsHost::entriesChanged);
    connect(routing, &RoutingHost::indexChanged, this, &ModelSettingsHost::indexChanged);
    ServiceSchedule* services = &model.services();
    connect(services, &ServiceSchedule::isDefaultBrowserChanged, this, &ModelSettingsHost::isDefaultBrowserChanged);
    connect(services, &ServiceSchedule::isDefaultMailAppChanged, this, &ModelSettingsHost::isDefaultMailAppChanged);
    connect(services, &ServiceSchedule::popularityChanged, this, &ModelSettingsHost::popularityChanged);
    connect(&model, &AppModel::makeDefaultStarted, this, &ModelSettingsHost::makeDefaultStarted);
    connect(&model, &AppModel::makeDefaultFinished, this, &ModelSettingsHost::makeDefaultFinished);
}

// These three return references into the model, not copies. A caller that needs the earlier value
// after an update has to copy it first.
const AppSettings& ModelSettingsHost::settings() const { return model_.config().settings(); }
const RuleSet& ModelSettingsHost::rules() const { return model_.config().rules(); }
const BrowserCatalog& ModelSettingsHost::catalog() const { return model_.config().catalog(); }

// The caller passes a function that edits the settings instead of a finished object, so it changes
// only the fields it means to and doesn't write back an old copy of the rest.
void ModelSettingsHost::updateSettings(const std::function<void(AppSettings&)>& change) {
    model_.updateSettings(change);
}

void ModelSettingsHost::updateRules(const std::function<void(RuleSet&)>& change) { model_.updateRules(change); }

void ModelSettingsHost::reload() { model_.reload(); }

const std::optional<std::string>& ModelSettingsHost::ruleToEdit() const { return model_.config().ruleToEdit(); }

void ModelSettingsHost::setRuleToEdit(std::optional<std::string> id) { model_.config().setRuleToEdit(std::move(id)); }

std::filesystem::path ModelSettingsHost::rulesFile() const { return model_.config().paths().rules(); }

std::optional<std::string> ModelSettingsHost::applicationName(const std::string& desktopID) const {
    // An application the model can't resolve gives no name, and the caller decides what to show in
    // its place.
    auto display = model_.outcomes().sourceApp(desktopID);
    if (!display) return std::nullopt;
    return display->name;
}

void ModelSettingsHost::openFile(const std::filesystem::path& file) {
    // A true result says only that xdg-open was started. The process is detached, so a file that
    // it then fails to open isn't reported here; the exception covers only a program that can't be
    // launched.
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(file.string())}))
        throw std::runtime_error(L10n::tr("xdg-open could not be started."));
}

void ModelSettingsHost::showFailure(const std::string& message, const std::string& detail) {
    model_.alerts().showFailure(message, detail);
}

bool ModelSettingsHost::isDefaultBrowser() const { return model_.services().isDefaultBrowser(); }

// The mail status has no call of its own: ModelDesktopHost::refreshDefaultStatus() makes this same
// request.
void ModelSettingsHost::refreshDefaultBrowserStatus() { model_.services().refreshDefaultBrowserStatusInBackground(); }

void ModelSettingsHost::makeDefaultBrowser() { model_.makeDefaultBrowser(); }

bool ModelSettingsHost::isMakingDefault() const { return model_.isMakingDefault(); }

bool ModelSettingsHost::isLoginItem() const { return model_.integration().isLoginItem(); }

void ModelSettingsHost::setLoginItem(bool on) { model_.integration().setLoginItem(on); }

// This flag is kept in the model's defaults, not in AppSettings, so it doesn't go through
// updateSettings().
bool ModelSettingsHost::defaultBrowserCheckDisabled() const {
    return model_.defaults().boolValue(InterfaceFlags::defaultBrowserCheckDisabled);
}

void ModelSettingsHost::setDefaultBrowserCheckDisabled(bool disabled) {
    model_.defaults().setBool(InterfaceFlags::defaultBrowserCheckDisabled, disabled);
}

void ModelSettingsHost::setKeepHistory(bool on) { model_.setKeepHistory(on); }

void ModelSettingsHost::refreshPopularity(bool force) { model_.services().refreshPopularity(force); }

std::optional<Timestamp> ModelSettingsHost::popularityUpdatedAt() const {
    return model_.services().popularityUpdatedAt();
}

std::optional<std::string> ModelSettingsHost::popularityError() const { return model_.services().popularityError(); }

std::filesystem::path ModelSettingsHost::dataFolder() const { return model_.config().paths().root; }

std::vector<std::string> ModelSettingsHost::loadErrors() const { return model_.config().loadErrors(); }

void ModelSettingsHost::showInFileManager(const std::filesystem::path& path) {
    // fromLocalFile() builds the URL from a path, so characters such as # or % in a folder name
    // stay part of the name instead of being read as URL syntax.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.string())));
}

const std::deque<LogEntry>& ModelSettingsHost::logEntries() const { return model_.routing().entries(); }

void ModelSettingsHost::refreshLog() {
    // Tabs can be shown before the model has started; the request is then dropped, not queued.
    if (model_.isStarted()) model_.routing().refreshLog();
}

void ModelSettingsHost::reopenElsewhere(const LogEntry& entry) { model_.reopenElsewhere(entry); }

void ModelSettingsHost::clearLog() { model_.routing().confirmClearLog(); }

const SignalIndex& ModelSettingsHost::signalIndex() const { return model_.routing().index(); }

void ModelSettingsHost::rebuildIndex() {
    if (model_.isStarted()) model_.routing().rebuildIndex();
}

bool ModelSettingsHost::canReadWindowTitles() const { return DesktopPlatform::current().readsWindowTitles(); }

bool ModelSettingsHost::defaultStatusKnown() const { return model_.services().defaultStatusKnown(); }

const std::optional<ModelConfig::FileProblem>& ModelSettingsHost::rulesProblem() const {
    return model_.config().rulesProblem();
}

QIcon ModelSettingsHost::browserIcon(const BrowserTarget& target) const { return model_.icon(target); }

std::optional<QIcon> ModelSettingsHost::sourceAppIcon(const std::optional<std::string>& desktopID) const {
    // The same lookup as in applicationName(), here for the icon. An empty result lets the log
    // table leave the icon out.
    auto source = model_.outcomes().sourceApp(desktopID);
    if (!source) return std::nullopt;
    return source->icon;
}

void ModelSettingsHost::importFromVelja(const std::filesystem::path& file) { model_.importFromVelja(file); }

void ModelSettingsHost::testLink(const LinkRequest& request, std::function<void(Decision)> done) {
    // Before the model has started, done is never called, so a caller must not wait for it.
    if (!model_.isStarted()) return;
    auto router = model_.routing().router();
    // The context is captured now, on the caller's side, so the test judges the link by the state
    // at the moment of the call, even if the work runs later. The lambda holds its own copies of
    // the request and the snapshot and doesn't refer to this host.
    auto context = model_.services().context().snapshot();
    model_.routing().onRouter([router, request, context] { return router->test(request, context); }, std::move(done));
}

}  // namespace qg
