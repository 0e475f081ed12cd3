#pragma once

#include "Mail/SchemeApps.hpp"
#include "Mail/SchemePrefs.hpp"
#include "SettingsPanes/DesktopHost.hpp"
#include "SettingsPanes/SettingsHost.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qg {

// The Link Types tab: which link schemes QuillGate handles, the applications offered
// for each, the one always used, and the user's own link types. Its lasting state is
// "link-types.json" (read again after every write) and the desktop's handler of each
// scheme (xdg-mime). Main thread; the registry is read where the caller likes.
class LinkTypesTabModel {
  public:
    // What the desktop says about the listed schemes.
    struct Registry {
        std::vector<DesktopEntry> entries;  // the installed applications
        std::map<std::string, std::vector<SchemeApps::App>> apps;
        std::map<std::string, std::string> handlers;  // scheme → desktop id; none without a handler
    };

    // A handler change to carry out: make `target` the handler of `scheme`.
    struct Switch {
        std::string scheme;
        std::string target;
        bool operator==(const Switch&) const = default;
    };

    LinkTypesTabModel(SettingsHost& host, DesktopHost& desktop);

    const SchemePrefs& prefs() const { return prefs_; }
    std::filesystem::path file() const;

    // Reads the file and the registry and shows them.
    void refresh();
    // How a refresh after adding or removing is carried out (default: `refresh` at once);
    // the window reads the registry on a worker instead.
    void setRefresher(std::function<void()> refresher) { refresher_ = std::move(refresher); }
    // The file's preferences and what the desktop knows of their schemes; may run
    // off the main thread. Handlers are asked only for the schemes that have a row.
    static Registry readRegistry(const SchemePrefs& prefs, std::vector<DesktopEntry> entries,
                                 const DefaultAppLookup& defaults);
    SchemePrefs readPrefs() const;
    void apply(SchemePrefs prefs, Registry registry);

    // The rows: "mailto", every custom type, and the built-in types some application opens.
    std::vector<LinkScheme> rows() const;
    // "SCHEME: · now: NAME".
    std::string subtitle(const std::string& scheme) const;
    std::string handlerName(const std::string& scheme) const;
    bool isHandled(const std::string& scheme) const;
    bool isCustom(const std::string& scheme) const { return prefs_.custom.count(scheme) > 0; }

    // The row whose apps editor is open.
    const std::optional<std::string>& expanded() const { return expanded_; }
    void toggleExpanded(const std::string& scheme);

    // Takes the scheme over (on) or gives it back (off). Writes the handler to give it
    // back to when another application has it now; returns the change to carry out,
    // or nothing when there is no application to give it back to.
    std::optional<Switch> take(bool on, const std::string& scheme);
    // Carries the change out; throws the helper's failure.
    static void runSwitch(const Switch& change, const std::vector<DesktopEntry>& entries,
                          const SchemeApps::HelperRun& run);

    // The add fields.
    std::string newScheme;
    std::string newName;
    // The scheme typed: blanks trimmed, lower-cased, the first piece between colons.
    std::string cleanScheme() const;
    std::optional<std::string> addProblem() const;
    StatusLine addStatus() const;
    bool canAdd() const { return !cleanScheme().empty() && !addProblem(); }
    void addType();

    // The apps editor of a scheme.
    const std::vector<SchemeApps::App>& apps(const std::string& scheme) const;
    bool isOffered(const std::string& scheme, const std::string& id) const;
    void setOffered(const std::string& scheme, const std::string& id, bool on);
    std::optional<std::string> always(const std::string& scheme) const;
    void setAlways(const std::string& scheme, const std::optional<std::string>& id);
    // The installed applications that can still be added to the scheme, by name.
    std::vector<SchemeApps::App> addableApps(const std::string& scheme) const;
    void addApp(const std::string& scheme, const std::string& id);
    void removeType(const std::string& scheme);

  private:
    // Applies the change to the file; a failure is shown. The preferences are read again.
    void save(const std::function<void(SchemePrefs&)>& change);
    void requestRefresh();

    SettingsHost& host_;
    DesktopHost& desktop_;
    SchemePrefs prefs_;
    Registry registry_;
    std::optional<std::string> expanded_;
    std::function<void()> refresher_;
};

}  // namespace qg
