/*
 * Keeps the settings, rules and browser catalog in memory in step with their files and announces
 * changes by Qt signals. load() reads the files one by one, goes on past one that fails and
 * gathers the problems. changeSettings() and changeRules() go through a store instead and then
 * take over the document it hands back. Problems collect in two lists, configErrors_ and
 * logProblems_, which publishLoadErrors() joins into loadErrors_. The notifier tells the user of
 * unreadable files, and alerts_ shows failed saves.
 */
#include "app/ModelConfig.hpp"

#include "Mail/MailRouting.hpp"
#include "Mail/SchemePrefs.hpp"
#include "Rules/RulesStore.hpp"
#include "Settings/SettingsStore.hpp"
#include "Setup/RouterSetup.hpp"
#include "Support/L10n.hpp"
#include "app/Observed.hpp"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>

namespace qg {

ModelConfig::ModelConfig(QuillgatePaths paths, std::function<DesktopHandlers()> handlers, Notifier& notifier,
                         Alerts& alerts, QObject* parent)
    : QObject(parent), paths_(std::move(paths)), handlers_(std::move(handlers)), notifier_(notifier), alerts_(alerts),
      rulesStore_(std::make_shared<RulesStore>(paths_.rules())),
      settingsStore_(std::make_unique<SettingsStore>(paths_.settings())) {
    // The router writes the rules on its own thread: the user hears of it from the main thread.
    auto setAside = [this](const auto& aside) {
        // The report is captured by copy because the reference ends with the listener's call,
        // before the main thread gets to it. With `this` as context, Qt drops a call still queued
        // when this object is destroyed.
        QMetaObject::invokeMethod(
            this, [this, aside] { reportSetAside(aside.file, aside.copy, aside.problem); }, Qt::QueuedConnection);
    };
    rulesStore_->setListener(setAside);
    settingsStore_->setListener(setAside);
}

// The rules store is shared and can outlive this object, while its listener holds a bare `this`;
// it is cleared so that a later write does not call into a destroyed object.
ModelConfig::~ModelConfig() { rulesStore_->setListener({}); }

// State is replaced and published first and the user is notified last, so whoever reacts to a
// notice finds the new lists in place. Safe to call again: each call rebuilds configErrors_ from
// nothing.
void ModelConfig::load() {
    struct Problem {
        std::string name;
        std::filesystem::path file;
        std::string problem;
        std::string consequence;
    };
    std::vector<Problem> problems;
    try {
        // load() is evaluated before the assignment, so when it throws, settings_ keeps its
        // earlier value and only the problem is recorded.
        assignObserved(this, settings_, settingsStore_->load(), &ModelConfig::settingsChanged);
    } catch (const std::exception& error) {
        problems.push_back({"settings.json", paths_.settings(), error.what(),
                            L10n::tr("Until it is fixed, QuillGate goes on with the settings it had (the defaults "
                                     "at start). Before it saves settings, it keeps this file aside.")});
    }
    // Taking the reason also clears it, so the skip holds for this load only and the next one
    // reads the rules file again.
    std::optional<std::string> rulesLeftUnread = std::exchange(leaveRulesUnread_, std::nullopt);
    if (rulesLeftUnread) {
        // rules_ is not touched on this path, and the reason given by the caller stands where an
        // error message would.
        problems.push_back({"rules.json", paths_.rules(), *rulesLeftUnread,
                            L10n::tr("This time QuillGate routes without your rules; the file is kept as it is. "
                                     "Once it is fixed, reload the settings or start QuillGate again.")});
    } else
        try {
            assignObserved(this, rules_, rulesStore_->load(), &ModelConfig::rulesChanged);
        } catch (const std::exception& error) {
            problems.push_back({"rules.json", paths_.rules(), error.what(),
                                L10n::tr("Until it is fixed, QuillGate goes on with the rules it had (none at start). "
                                         "Before it saves rules, it keeps this file aside.")});
        }
    BrowserCatalog catalog;
    try {
        catalog = RouterSetup::loadCatalog(paths_, handlers_(), true);
    } catch (const std::exception& error) {
        problems.push_back({"browsers.json", paths_.customBrowsers(), error.what(),
                            L10n::tr("Until it is fixed, the browsers it defines are left out.")});
        // Without custom definitions, from a fresh look at the installed handlers.
        DesktopHandlers handlers = handlers_();
        catalog = BrowserCatalog::discover(handlers.entries, {}, handlers.homes, handlers.searchPath,
                                           handlers.isExecutable, true);
    }
    // Read again by the choosers for every link; looked at here so that a broken one is
    // listed with the others from the start.
    if (auto problem = SchemePrefsStore(paths_.linkTypes()).load().problem)
        problems.push_back({"link-types.json", paths_.linkTypes(), *problem, linkTypesConsequence()});
    // As with the link types above, the store hands its problem back in the result, so it is
    // tested for and not caught. The loaded choices themselves are not kept here.
    if (auto problem = MailRouteStore(paths_.mailRoutes()).load().problem)
        problems.push_back({"mail-routes.json", paths_.mailRoutes(), *problem, mailRoutesConsequence()});
    catalog.browserLevelOnly = false;
    // The catalog has no equality worth computing: every load is a change.
    catalog_ = std::move(catalog);
    Q_EMIT catalogChanged();
    std::vector<std::string> errors;
    for (const auto& p : problems) errors.push_back(p.name + ": " + p.problem);
    // The whole list is replaced, so lines added since the last load by the report methods go too,
    // and a file that has been mended drops out.
    configErrors_ = std::move(errors);
    publishLoadErrors();
    // Told again at each reload: the user asked for it.
    for (const auto& p : problems) notifyLoadError(p.name, p.file, p.problem, p.consequence);
}

// Only notes the reason; the next load() acts on it. A second call before then replaces the first
// reason.
void ModelConfig::leaveRulesUnreadOnce(std::string why) { leaveRulesUnread_ = std::move(why); }

// The strings are taken by value and moved into the timer's closure, since they are shown only
// after control is back in the event loop.
void ModelConfig::reportSaveFailure(std::string message, std::string detail) {
    // Not inside the action: a picker that changed a setting finishes its choice first.
    QTimer::singleShot(0, this, [this, message = std::move(message), detail = std::move(detail)] {
        alerts_.showFailure(message, detail);
    });
}

// Runs `change` on a copy of settings_ first, to see whether it alters anything; if not, nothing
// is written or signalled and the result is empty. Otherwise `change` runs a second time on the
// store's document, so it must bear being called twice, on values that may differ.
std::optional<ModelConfig::SettingsChange> ModelConfig::changeSettings(
    const std::function<void(AppSettings&)>& change) {
    const AppSettings before = settings_;
    AppSettings next = before;
    change(next);
    if (next == before) return std::nullopt;
    // Applied again to the settings as the store has them now, so that a hand edit of
    // the file since it was read is kept.
    auto applied = settingsStore_->apply([&](const AppSettings& current) {
        AppSettings changed = current;
        change(changed);
        return changed;
    });
    // Taken over even when saving failed: the change then holds in memory, and the user is told
    // that it did not reach the file.
    settings_ = std::move(applied.document);
    Q_EMIT settingsChanged();
    if (applied.saveError) reportSaveFailure(L10n::tr("Could not save settings"), *applied.saveError);
    // The two may differ in more than the requested change, because settings_ now also has what
    // the store picked up from the file.
    return SettingsChange{before, settings_};
}

// Unlike changeSettings(), this does not look for a difference first: each call goes through the
// store and emits rulesChanged.
void ModelConfig::changeRules(const std::function<void(RuleSet&)>& change) {
    const Timestamp now = std::chrono::system_clock::now();
    // Applied to the rules as the store has them now, so a rule the router has just
    // remembered, or one added to the file by hand, is not lost.
    auto applied = rulesStore_->apply([&](const RuleSet& current) {
        RuleSet next = current;
        change(next);
        // Expired rules are dropped after the change, so `change` still sees them, and a rule it
        // adds with a time already past does not stay.
        return next.removingExpired(now);
    });
    rules_ = applied.document;
    Q_EMIT rulesChanged();
    if (applied.saveError) reportSaveFailure(L10n::tr("Could not save rules"), *applied.saveError);
}

// Replaces the rules in memory only; the store is not asked to write them.
void ModelConfig::setRules(RuleSet rules) {
    assignObserved(this, rules_, std::move(rules), &ModelConfig::rulesChanged);
}

// Replaces the earlier log problems, so an empty list clears them. They are kept apart from
// configErrors_ because load() rebuilds that one.
void ModelConfig::setLogProblems(const std::vector<std::string>& problems) {
    std::vector<std::string> lines;
    const std::string name = paths_.log().filename().string();
    for (const auto& problem : problems) lines.push_back(name + ": " + problem);
    logProblems_ = std::move(lines);
    publishLoadErrors();
}

// Has to follow each change of either list. Configuration lines come first: two of them and one
// log line give three entries, the log's last.
void ModelConfig::publishLoadErrors() {
    auto errors = configErrors_;
    errors.insert(errors.end(), logProblems_.begin(), logProblems_.end());
    assignObserved(this, loadErrors_, std::move(errors), &ModelConfig::loadErrorsChanged);
}

void ModelConfig::reportLoadError(const std::string& name, const std::filesystem::path& file,
                                  const std::string& problem, const std::string& consequence) {
    configErrors_.push_back(name + ": " + problem);
    publishLoadErrors();
    notifyLoadError(name, file, problem, consequence);
}

// The text decides what counts as the same: another problem in the same file is a new line and is
// reported. After a load() has rebuilt the list, a line no longer in it can be reported again.
void ModelConfig::reportLoadErrorOnce(const std::string& name, const std::filesystem::path& file,
                                      const std::string& problem, const std::string& consequence) {
    const std::string line = name + ": " + problem;
    if (std::find(configErrors_.begin(), configErrors_.end(), line) != configErrors_.end()) return;
    reportLoadError(name, file, problem, consequence);
}

// The line is listed once, but the notice goes out on every call.
void ModelConfig::reportUnkeptLinks(const std::filesystem::path& inbox, const std::string& problem) {
    const std::string line = inbox.filename().string() + ": " + problem;
    if (std::find(configErrors_.begin(), configErrors_.end(), line) == configErrors_.end()) {
        configErrors_.push_back(line);
        publishLoadErrors();
    }
    notifier_.notify(L10n::tr("QuillGate cannot keep links across a crash"),
                     L10n::tr("%@\n\nLinks still open. Until there is free space in the data folder again and it can "
                              "be written, a link that arrives just before QuillGate stops is lost.\nFile: %@",
                              {problem, inbox.string()}));
}

std::string ModelConfig::linkTypesConsequence() {
    return L10n::tr(
        "Until it is fixed, links of other schemes are offered to every app that can open them. Before "
        "QuillGate saves a link-type choice, it keeps this file aside.");
}

std::string ModelConfig::mailRoutesConsequence() {
    return L10n::tr(
        "Until it is fixed, no remembered choice is used for email links. Before QuillGate remembers "
        "one, it keeps this file aside.");
}

// The body is the problem, a blank line, the consequence and then the file's path; with an empty
// consequence the path follows directly below the problem.
void ModelConfig::notifyLoadError(const std::string& name, const std::filesystem::path& file,
                                  const std::string& problem, const std::string& consequence) {
    std::string body = problem + "\n";
    if (!consequence.empty()) body += "\n" + consequence + "\n";
    body += L10n::tr("File: %@", {file.string()});
    notifier_.notify(L10n::tr("QuillGate could not read %@", {name}), body);
}

void ModelConfig::reportSetAside(const std::filesystem::path& file, const std::filesystem::path& copy,
                                 const std::string& problem) {
    const std::string name = file.filename().string();
    notifier_.notify(L10n::tr("QuillGate set %@ aside", {name}),
                     L10n::tr("It could not be read: %@\n\nIt is kept as %@, and a new %@ was written in its place.",
                              {problem, copy.string(), name}));
}

// Setting the same id again emits nothing, so to ask for one rule twice running the id must be
// cleared with an empty value in between.
void ModelConfig::setRuleToEdit(std::optional<std::string> id) {
    if (ruleToEdit_ == id) return;
    ruleToEdit_ = std::move(id);
    Q_EMIT ruleToEditChanged();
}

}  // namespace qg
