#include "app/Model/ModelConfig.hpp"

#include "Mail/MailRouting.hpp"
#include "Mail/SchemePrefs.hpp"
#include "Rules/RulesStore.hpp"
#include "Settings/SettingsStore.hpp"
#include "Setup/RouterSetup.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/L10n.hpp"
#include "app/Model/Observed.hpp"

#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <utility>

namespace qg {

ModelConfig::ModelConfig(QuillgatePaths paths, std::function<DesktopHandlers()> handlers, Notifier& notifier,
                         Alerts& alerts, QObject* parent)
    : QObject(parent), paths_(std::move(paths)), handlers_(std::move(handlers)), notifier_(notifier), alerts_(alerts),
      // A file that does not read holds back every change of it: it may be a hand edit
      // in progress, which a write would overwrite or move away.
      rulesStore_(std::make_shared<RulesStore>(paths_.rules(), RuleSet{}, RulesStore::Unreadable::refuse)),
      settingsStore_(
          std::make_unique<SettingsStore>(paths_.settings(), AppSettings{}, SettingsStore::Unreadable::refuse)) {
    // An editor saves in steps (truncate, write; or write a copy, rename): the files are
    // read once it has been quiet for a moment.
    settle_.setSingleShot(true);
    settle_.setInterval(250);
    connect(&settle_, &QTimer::timeout, this, &ModelConfig::takeHandEdits);
}

// No change is reported once the watcher is gone.
ModelConfig::~ModelConfig() { watcher_.reset(); }

void ModelConfig::load() {
    struct Problem {
        std::string name;
        std::filesystem::path file;
        std::string problem;
        std::string consequence;
    };
    std::vector<Problem> problems;
    std::optional<FileProblem> settingsFailure;
    try {
        assignObserved(this, settings_, settingsStore_->load(), &ModelConfig::settingsChanged);
    } catch (const std::exception& error) {
        settingsFailure = settingsProblem(error.what());
        problems.push_back({"settings.json", paths_.settings(), error.what(), settingsFailure->consequence});
    }
    std::optional<FileProblem> rulesFailure;
    std::optional<std::string> rulesLeftUnread = std::exchange(leaveRulesUnread_, std::nullopt);
    rulesHeldBack_ = rulesLeftUnread.has_value();
    if (rulesLeftUnread) {
        problems.push_back({"rules.json", paths_.rules(), *rulesLeftUnread,
                            L10n::tr("This time QuillGate routes without your rules; the file is kept as it is. "
                                     "Once it is fixed, reload the settings or start QuillGate again.")});
    } else
        try {
            assignObserved(this, rules_, rulesStore_->load(), &ModelConfig::rulesChanged);
        } catch (const std::exception& error) {
            rulesFailure = rulesProblem(error.what());
            problems.push_back({"rules.json", paths_.rules(), error.what(), rulesFailure->consequence});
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
    if (auto problem = MailRouteStore(paths_.mailRoutes()).load().problem)
        problems.push_back({"mail-routes.json", paths_.mailRoutes(), *problem, mailRoutesConsequence()});
    catalog.browserLevelOnly = false;
    // The catalog has no equality worth computing: every load is a change.
    catalog_ = std::move(catalog);
    Q_EMIT catalogChanged();
    std::vector<std::string> errors;
    for (const auto& p : problems) errors.push_back(p.name + ": " + p.problem);
    configErrors_ = std::move(errors);
    // The file left unread has no problem of its own to show.
    auto took = [this](std::optional<FileProblem>& slot, const std::string& name, std::optional<FileProblem> found) {
        if (slot && !found) notifier_.withdraw(name);
        slot = std::move(found);
    };
    took(settingsProblem_, "settings.json", settingsFailure);
    took(rulesProblem_, "rules.json", rulesFailure);
    publishLoadErrors();
    Q_EMIT fileProblemsChanged();
    // Told again at each reload (the user asked for it), and shown until read.
    for (const auto& p : problems) notifyLoadError(p.name, p.file, p.problem, p.consequence);
}

void ModelConfig::watchFiles(std::function<void(const HandEdit&)> onEdit) {
    onEdit_ = std::move(onEdit);
    try {
        AtomicFile::createFolder(paths_.root);
    } catch (const std::exception&) {
        // Then there is nothing to watch yet; the files are read at a reload.
    }
    // A change of either document wakes the check (the log and the inbox, written in the
    // same folder with every link, do not); the check itself reads a file only when it
    // differs from what was last read or written here. A document linked into another
    // folder (a dotfiles set-up) is edited there.
    std::vector<std::filesystem::path> folders{paths_.root};
    std::vector<std::string> names;
    for (const auto& file : {paths_.rules(), paths_.settings()}) {
        names.push_back(file.filename().string());
        try {
            const auto target = AtomicFile::resolved(file);
            folders.push_back(target.parent_path());
            names.push_back(target.filename().string());
        } catch (const std::exception&) {
            // A link that leads nowhere: reading the file says so.
        }
    }
    watcher_ = DirectoryWatcher::documents(folders, std::move(names), [this](const std::filesystem::path&) {
        QMetaObject::invokeMethod(
            this, [this] { settle_.start(); }, Qt::QueuedConnection);
    });
}

void ModelConfig::takeHandEdits() {
    HandEdit edit;
    if (!rulesHeldBack_ && rulesStore_->changedOnDisk()) {
        try {
            RuleSet rules = rulesStore_->load();
            setProblem(rulesProblem_, "rules.json", std::nullopt);
            if (rules != rules_) {
                rules_ = std::move(rules);
                edit.rules = true;
                std::fprintf(stderr, "quillgate: rules.json was edited: %zu rules in effect\n", rules_.rules.size());
                Q_EMIT rulesChanged();
            }
        } catch (const std::exception& error) {
            setProblem(rulesProblem_, "rules.json", rulesProblem(error.what()));
        }
    }
    if (settingsStore_->changedOnDisk()) {
        try {
            AppSettings settings = settingsStore_->load();
            setProblem(settingsProblem_, "settings.json", std::nullopt);
            if (settings != settings_) {
                edit.settings = SettingsChange{settings_, settings};
                settings_ = std::move(settings);
                std::fprintf(stderr, "quillgate: settings.json was edited: taken\n");
                Q_EMIT settingsChanged();
            }
        } catch (const std::exception& error) {
            setProblem(settingsProblem_, "settings.json", settingsProblem(error.what()));
        }
    }
    if ((edit.rules || edit.settings) && onEdit_) onEdit_(edit);
}

ModelConfig::FileProblem ModelConfig::rulesProblem(const std::string& problem) const {
    const size_t kept = rules_.rules.size();
    std::string consequence;
    if (kept == 0)
        consequence = L10n::tr("Until it is fixed, QuillGate routes without rules.");
    else if (kept == 1)
        consequence = L10n::tr("Until it is fixed, QuillGate goes on with the 1 rule it had.");
    else
        consequence =
            L10n::tr("Until it is fixed, QuillGate goes on with the %@ rules it had.", {std::to_string(kept)});
    consequence += " " + L10n::tr("Changes to the rules wait for it too; the file is left as it is.");
    return {"rules.json", paths_.rules(), problem, consequence};
}

ModelConfig::FileProblem ModelConfig::settingsProblem(const std::string& problem) const {
    std::string consequence = settings_ == AppSettings{}
                                  ? L10n::tr("Until it is fixed, QuillGate goes on with the default settings.")
                                  : L10n::tr("Until it is fixed, QuillGate goes on with the settings it had.");
    consequence += " " + L10n::tr("Changes to the settings wait for it too; the file is left as it is.");
    return {"settings.json", paths_.settings(), problem, consequence};
}

void ModelConfig::setProblem(std::optional<FileProblem>& slot, const std::string& name,
                             std::optional<FileProblem> problem) {
    if (slot == problem) return;
    const bool wasListed = slot.has_value();
    slot = std::move(problem);
    std::erase_if(configErrors_, [&](const std::string& line) { return line.rfind(name + ": ", 0) == 0; });
    if (slot) configErrors_.push_back(name + ": " + slot->problem);
    publishLoadErrors();
    Q_EMIT fileProblemsChanged();
    if (slot)
        notifyLoadError(slot->name, slot->file, slot->problem, slot->consequence);
    else if (wasListed)
        notifier_.withdraw(name);
}

void ModelConfig::refuse(std::optional<FileProblem>& slot, const FileProblem& problem, const std::string& message) {
    // The file broke since it was last looked at: it is listed now, not at the next look.
    setProblem(slot, problem.name, problem);
    reportSaveFailure(message, L10n::tr("%@ does not read: %@\n\n%@\nFile: %@",
                                        {problem.name, problem.problem, problem.consequence, problem.file.string()}));
}

void ModelConfig::leaveRulesUnreadOnce(std::string why) { leaveRulesUnread_ = std::move(why); }

void ModelConfig::reportSaveFailure(std::string message, std::string detail) {
    // Not inside the action: a picker that changed a setting finishes its choice first.
    QTimer::singleShot(0, this, [this, message = std::move(message), detail = std::move(detail)] {
        alerts_.showFailure(message, detail);
    });
}

std::optional<ModelConfig::SettingsChange> ModelConfig::changeSettings(
    const std::function<void(AppSettings&)>& change) {
    const AppSettings before = settings_;
    AppSettings next = before;
    change(next);
    if (next == before) return std::nullopt;
    // Applied again to the settings as the store has them now, so that a hand edit of
    // the file since it was read is kept.
    SettingsStore::Applied applied;
    try {
        applied = settingsStore_->apply([&](const AppSettings& current) {
            AppSettings changed = current;
            change(changed);
            return changed;
        });
    } catch (const UnreadableDocument& refused) {
        refuse(settingsProblem_, settingsProblem(refused.what()), L10n::tr("Could not save settings"));
        Q_EMIT settingsChanged();  // the controls show the settings in effect again
        return std::nullopt;
    }
    settings_ = std::move(applied.document);
    Q_EMIT settingsChanged();
    if (applied.saveError) reportSaveFailure(L10n::tr("Could not save settings"), *applied.saveError);
    return SettingsChange{before, settings_};
}

void ModelConfig::changeRules(const std::function<void(RuleSet&)>& change) {
    const Timestamp now = std::chrono::system_clock::now();
    // Applied to the rules as the store has them now, so a rule the router has just
    // remembered, or one added to the file by hand, is not lost.
    RulesStore::Applied applied;
    try {
        applied = rulesStore_->apply([&](const RuleSet& current) {
            RuleSet next = current;
            change(next);
            return next.removingExpired(now);
        });
    } catch (const UnreadableDocument& refused) {
        refuse(rulesProblem_, rulesProblem(refused.what()), L10n::tr("Could not save rules"));
        Q_EMIT rulesChanged();  // the list shows the rules in effect again
        return;
    }
    rules_ = applied.document;
    Q_EMIT rulesChanged();
    if (applied.saveError) reportSaveFailure(L10n::tr("Could not save rules"), *applied.saveError);
}

void ModelConfig::setRules(RuleSet rules) {
    assignObserved(this, rules_, std::move(rules), &ModelConfig::rulesChanged);
}

void ModelConfig::reportChoiceNotRemembered(const std::string& problem) {
    const std::string message = L10n::tr("Could not remember your choice");
    takeHandEdits();  // the file may have broken since the watch last looked
    if (rulesProblem_)
        refuse(rulesProblem_, *rulesProblem_, message);
    else
        reportSaveFailure(message, problem);
}

void ModelConfig::setLogProblems(const std::vector<std::string>& problems) {
    std::vector<std::string> lines;
    const std::string name = paths_.log().filename().string();
    for (const auto& problem : problems) lines.push_back(name + ": " + problem);
    logProblems_ = std::move(lines);
    publishLoadErrors();
}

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

void ModelConfig::reportLoadErrorOnce(const std::string& name, const std::filesystem::path& file,
                                      const std::string& problem, const std::string& consequence) {
    const std::string line = name + ": " + problem;
    if (std::find(configErrors_.begin(), configErrors_.end(), line) != configErrors_.end()) return;
    reportLoadError(name, file, problem, consequence);
}

void ModelConfig::reportUnkeptLinks(const std::filesystem::path& inbox, const std::string& problem, int code,
                                    const std::filesystem::path& keptIn) {
    const std::string line = inbox.filename().string() + ": " + problem;
    if (std::find(configErrors_.begin(), configErrors_.end(), line) == configErrors_.end()) {
        configErrors_.push_back(line);
        publishLoadErrors();
    }
    notifier_.notify(keptIn.empty() ? L10n::tr("QuillGate cannot take links")
                                    : L10n::tr("QuillGate cannot keep links across a crash"),
                     unkeptLinksText(inbox, problem, code, keptIn));
}

std::string ModelConfig::unkeptLinksText(const std::filesystem::path& inbox, const std::string& problem, int code,
                                         const std::filesystem::path& keptIn) {
    std::string until;
    switch (code) {
    case ENOSPC:
    case EDQUOT: until = L10n::tr("The disk of the data folder is full. Until there is free space again"); break;
    case EROFS:
        until = L10n::tr("The data folder is on a disk that is read-only now. Until it can be written again");
        break;
    case EACCES:
    case EPERM: until = L10n::tr("QuillGate may not write in the data folder. Until its permissions let it"); break;
    case EIO:
        until = L10n::tr(
            "The disk of the data folder reported an error while it was written (it may be failing). "
            "Until it can be written again");
        break;
    default: until = L10n::tr("Until the data folder can be written again"); break;
    }
    if (keptIn.empty())
        return L10n::tr(
            "%@\n\n%@, links are not taken, so that none is lost: the program that opened a link is told so, and "
            "the desktop may open it in another browser.\nFile: %@",
            {problem, until, inbox.string()});
    return L10n::tr(
        "%@\n\nLinks still open. %@, they are kept in %@, which does not outlive the computer: a link that arrives "
        "just before the computer stops is lost.\nFile: %@",
        {problem, until, keptIn.string(), inbox.string()});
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

void ModelConfig::notifyLoadError(const std::string& name, const std::filesystem::path& file,
                                  const std::string& problem, const std::string& consequence) {
    std::string body = problem + "\n";
    if (!consequence.empty()) body += "\n" + consequence + "\n";
    body += L10n::tr("File: %@", {file.string()});
    // Stays until read: a notice that passes while the user looks elsewhere is missed.
    notifier_.notifyUntilRead(name, L10n::tr("QuillGate could not read %@", {name}), body);
}

void ModelConfig::reportSetAside(const std::filesystem::path& file, const std::filesystem::path& copy,
                                 const std::string& problem) {
    const std::string name = file.filename().string();
    notifier_.notify(L10n::tr("QuillGate set %@ aside", {name}),
                     L10n::tr("It could not be read: %@\n\nIt is kept as %@, and a new %@ was written in its place.",
                              {problem, copy.string(), name}));
}

void ModelConfig::setRuleToEdit(std::optional<std::string> id) {
    if (ruleToEdit_ == id) return;
    ruleToEdit_ = std::move(id);
    Q_EMIT ruleToEditChanged();
}

}  // namespace qg
