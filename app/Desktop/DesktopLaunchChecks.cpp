/*
 * Puts the start-up questions to the user through the model's alerts and acts on the answers. The
 * two questions asked here store a ticked check box as a flag before they look at the button, so
 * the box also counts when the user declines. Crash reports, the import offer and the welcome
 * window are handed on to the objects that carry them out.
 */
#include "app/Desktop/DesktopLaunchChecks.hpp"

#include "Support/L10n.hpp"
#include "app/Model/AppModel.hpp"
#include "app/Platform/InterfaceFlags.hpp"

#include <QDesktopServices>
#include <QUrl>

namespace qg {

namespace {
void openInFileManager(const std::filesystem::path& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}
}  // namespace

// An empty openFolder falls back to openInFileManager. welcome_ is built from the member, not from
// the parameter, which may have been moved from; this needs openFolder_ to stay declared before
// welcome_ in the class.
DesktopLaunchChecks::DesktopLaunchChecks(AppModel& model, InterfaceFlags& defaults, ProblemReporter* reporter,
                                         FolderOpener openFolder)
    : model_(model), defaults_(defaults), reporter_(reporter),
      openFolder_(openFolder ? std::move(openFolder) : FolderOpener(openInFileManager)),
      welcome_(model, defaults, openFolder_) {}

bool DesktopLaunchChecks::showWelcome() {
    welcome_.show();
    return true;
}

void DesktopLaunchChecks::offerCrashReports() {
    if (reporter_) reporter_->offerCrashReportsIfAny();
}

// defaultBrowserCheckDisabled is written below but not read here: a caller that wants to honour it
// has to test it first.
void DesktopLaunchChecks::askDefaultBrowser() {
    // The launch sequence has just read the status.
    if (model_.services().isDefaultBrowser()) return;
    const Alerts::Answer answer = model_.alerts().ask(
        {L10n::tr("QuillGate is not your default browser"),
         L10n::tr("Links you click go straight to another browser, so QuillGate cannot route them."),
         L10n::tr("Make Default")},
        L10n::tr("Not Now"), L10n::tr("Don\u2019t check at startup"));
    if (answer.checked) defaults_.setBool(InterfaceFlags::defaultBrowserCheckDisabled, true);
    if (answer.accepted) model_.makeDefaultBrowser();
}

void DesktopLaunchChecks::askAboutBrowserData() {
    const auto blocked = model_.config().catalog().blockedBrowsers();
    if (blocked.empty() || defaults_.boolValue(InterfaceFlags::browserDataPermissionDontAsk)) return;
    std::string names;
    for (const auto& browser : blocked) names += (names.empty() ? "" : ", ") + browser.definition.name;
    const Alerts::Answer answer = model_.alerts().ask(
        {L10n::tr("Let QuillGate see your %@ profiles", {names}),
         L10n::tr("Your account may not read %@\u2019s profile folder. To find the profile where you are signed in, "
                  "QuillGate needs to read %@\u2019s profiles (read-only, on this computer). Give your account read "
                  "access to the folder, or, for %@ installed as a Snap or Flatpak, start QuillGate where it can "
                  "see that data.",
                  {names, names, names}),
         L10n::tr("Show Folder")},
        L10n::tr("Not Now"), L10n::tr("Don\u2019t ask again"));
    if (answer.checked) defaults_.setBool(InterfaceFlags::browserDataPermissionDontAsk, true);
    if (!answer.accepted) return;
    // One folder is opened even when several browsers are blocked: that of the first with a known
    // data folder. Its parent is shown, so /home/u/.config/example opens /home/u/.config, where
    // the blocked folder itself can be selected.
    for (const auto& browser : blocked)
        if (browser.definition.dataDir) {
            openFolder_(std::filesystem::path(*browser.definition.dataDir).parent_path());
            return;
        }
}

void DesktopLaunchChecks::offerImportIfNeeded() { model_.veljaImport().offerIfNeeded(defaults_); }

}  // namespace qg
