#pragma once

#include "Catalog/BrowserCatalog.hpp"
#include "Rules/RuleSet.hpp"
#include "Settings/AppSettings.hpp"
#include "Settings/QuillgatePaths.hpp"
#include "Setup/DesktopHandlers.hpp"
#include "Support/DirectoryWatcher.hpp"
#include "app/Interfaces/Alerts.hpp"
#include "app/Platform/Notifier.hpp"

#include <QObject>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qg {

class RulesStore;
class SettingsStore;

// The configuration as the data folder has it: settings, rules and the browser catalog,
// the stores that write settings and rules, and the files' problems, listed for the
// settings window and told to the user with a desktop notification. Knows nothing of
// the router: the model pushes what changed into it.
//
// rules.json and settings.json are watched while the program runs: an edit made by hand
// is taken as soon as it reads; one that does not read leaves the values in effect, is
// shown until it is fixed, and holds back every change of that file (nothing writes
// over it or moves it away).
class ModelConfig : public QObject {
    Q_OBJECT
  public:
    // A settings change as it was applied.
    struct SettingsChange {
        AppSettings before;
        AppSettings after;
    };
    // What a hand edit of the files changed, as it was taken.
    struct HandEdit {
        std::optional<SettingsChange> settings;
        bool rules = false;
    };
    // rules.json or settings.json as it is on disk now, when it does not read.
    struct FileProblem {
        std::string name;  // "rules.json"
        std::filesystem::path file;
        // The reader's sentence; it names the line where the reader knows it.
        std::string problem;
        // What QuillGate does until the file is fixed.
        std::string consequence;
        bool operator==(const FileProblem&) const = default;
    };

    // `handlers`: the installed web-link handlers the catalog is made from.
    ModelConfig(QuillgatePaths paths, std::function<DesktopHandlers()> handlers, Notifier& notifier, Alerts& alerts,
                QObject* parent = nullptr);
    ~ModelConfig() override;

    // Reads settings, rules and catalog again. A file that cannot be read leaves its
    // value as it was; its problem is listed and told (again at each load).
    void load();
    // The next load leaves "rules.json" unread (and as it is), lists why and tells the
    // user: the starts before this one ended early, and the rules may be the cause.
    // Later loads read it again.
    void leaveRulesUnreadOnce(std::string why);
    // Watches the data folder from now on, and the folders that rules.json and
    // settings.json lead to when they are links: a hand edit of either is taken a moment
    // after the last change (takeHandEdits), and what it changed is handed to `onEdit`.
    void watchFiles(std::function<void(const HandEdit&)> onEdit);
    // Reads rules.json and settings.json again when they changed on disk since they
    // were last read or written here: one that reads becomes the value in effect, one
    // that does not becomes its file's problem.
    void takeHandEdits();
    // Applies the change to the settings as the store has them now (so a hand edit of
    // the file is kept) and saves them; nothing when the change changes nothing. A
    // failed save is shown, and the change holds all the same. While settings.json
    // does not read, the change is refused with the file's problem.
    std::optional<SettingsChange> changeSettings(const std::function<void(AppSettings&)>& change);
    // The same for the rules, which are always written, without the expired ones.
    void changeRules(const std::function<void(RuleSet&)>& change);
    // The rules as the router saved them (after a remembered choice).
    void setRules(RuleSet rules);
    // A choice remembered in the picker whose rule the router could not save, for
    // `problem`: shown like a change of the window that could not be saved.
    void reportChoiceNotRemembered(const std::string& problem);

    const QuillgatePaths& paths() const { return paths_; }
    const BrowserCatalog& catalog() const { return catalog_; }
    const RuleSet& rules() const { return rules_; }
    const AppSettings& settings() const { return settings_; }
    // The one writer of rules.json, shared with the router.
    const std::shared_ptr<RulesStore>& rulesStore() const { return rulesStore_; }

    // The files' problems, each "NAME: TEXT": those met when settings, rules and browsers
    // were loaded, then those of the decision log (set aside or left out at its start,
    // failing writes while they fail).
    const std::vector<std::string>& loadErrors() const { return loadErrors_; }
    // The problem of rules.json and of settings.json while they do not read.
    const std::optional<FileProblem>& rulesProblem() const { return rulesProblem_; }
    const std::optional<FileProblem>& settingsProblem() const { return settingsProblem_; }
    // Adds a file's load error and tells the user with a desktop notification (until
    // the settings window shows the list): `name` is the file's name, `file` where it is.
    // `consequence` says what the user goes without until the file is fixed.
    void reportLoadError(const std::string& name, const std::filesystem::path& file, const std::string& problem,
                         const std::string& consequence = {});
    // `reportLoadError` unless the same problem of the file is listed already (a document
    // read again for every use meets it each time).
    void reportLoadErrorOnce(const std::string& name, const std::filesystem::path& file, const std::string& problem,
                             const std::string& consequence = {});
    // Tells the user that a file of ours that could not be read was set aside before a write.
    void reportSetAside(const std::filesystem::path& file, const std::filesystem::path& copy,
                        const std::string& problem);
    // Tells the user that links are not kept across a crash: the inbox ("inbox.json")
    // could not be written, for `problem` (`code`: the system's error number, 0 when
    // unknown). With `keptIn`, they are kept there instead until the computer stops;
    // without, they are not taken at all. Listed with the load errors.
    void reportUnkeptLinks(const std::filesystem::path& inbox, const std::string& problem, int code,
                           const std::filesystem::path& keptIn);
    // The text of that notification: what happened, and until when.
    static std::string unkeptLinksText(const std::filesystem::path& inbox, const std::string& problem, int code,
                                       const std::filesystem::path& keptIn);
    // What the user goes without while "link-types.json" or "mail-routes.json" does not read.
    static std::string linkTypesConsequence();
    static std::string mailRoutesConsequence();
    // The decision log's problems as they are now (without the file's name).
    void setLogProblems(const std::vector<std::string>& problems);

    // The rule the settings window is to open in its editor.
    const std::optional<std::string>& ruleToEdit() const { return ruleToEdit_; }
    void setRuleToEdit(std::optional<std::string> id);

  Q_SIGNALS:
    void catalogChanged();
    void rulesChanged();
    void settingsChanged();
    void loadErrorsChanged();
    void ruleToEditChanged();
    void fileProblemsChanged();

  private:
    // Makes `problem` the one of its file (nothing: the file reads), listed and told
    // until read when it is new, withdrawn when it is gone.
    void setProblem(std::optional<FileProblem>& slot, const std::string& name, std::optional<FileProblem> problem);
    FileProblem rulesProblem(const std::string& problem) const;
    FileProblem settingsProblem(const std::string& problem) const;
    // A change refused because its file does not read: the user is shown why.
    void refuse(std::optional<FileProblem>& slot, const FileProblem& problem, const std::string& message);
    void notifyLoadError(const std::string& name, const std::filesystem::path& file, const std::string& problem,
                         const std::string& consequence);
    void publishLoadErrors();
    // Shows a failed save one turn later, after the action that changed the value has finished.
    void reportSaveFailure(std::string message, std::string detail);

    QuillgatePaths paths_;
    std::function<DesktopHandlers()> handlers_;
    Notifier& notifier_;
    Alerts& alerts_;
    std::shared_ptr<RulesStore> rulesStore_;
    std::unique_ptr<SettingsStore> settingsStore_;

    BrowserCatalog catalog_;
    RuleSet rules_;
    AppSettings settings_;
    std::vector<std::string> loadErrors_;
    std::vector<std::string> configErrors_;
    std::vector<std::string> logProblems_;
    std::optional<std::string> ruleToEdit_;
    std::optional<std::string> leaveRulesUnread_;
    // rules.json was left unread at the last load: hand edits of it wait for a reload.
    bool rulesHeldBack_ = false;
    std::optional<FileProblem> rulesProblem_;
    std::optional<FileProblem> settingsProblem_;
    std::unique_ptr<DirectoryWatcher> watcher_;
    QTimer settle_;
    std::function<void(const HandEdit&)> onEdit_;
};

}  // namespace qg
