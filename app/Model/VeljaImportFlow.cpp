#include "app/Model/VeljaImportFlow.hpp"

#include "LinkPrep/AppLinks.hpp"
#include "Support/L10n.hpp"
#include "app/Interfaces/ImportDialogs.hpp"
#include "app/Model/AppModel.hpp"
#include "app/Model/ModelConfig.hpp"
#include "app/Platform/InterfaceFlags.hpp"
#include "app/Platform/Workspace.hpp"

#include <algorithm>
#include <optional>
#include <system_error>

namespace qg {

namespace {

// The folder that holds the file, or its nearest ancestor that exists (Velja's own
// folders are absent here unless the user copied them whole).
std::filesystem::path existingFolder(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::path folder = file.parent_path();
    while (!folder.empty() && !std::filesystem::is_directory(folder, error) && folder != folder.parent_path())
        folder = folder.parent_path();
    return folder;
}

// Why the plan cannot be written now: a file it writes does not read (a hand edit in
// progress, which a write would overwrite); nothing when it can.
std::optional<std::string> heldBack(const ModelConfig& config, const VeljaImportPlan& plan) {
    const ModelConfig::FileProblem* problem = nullptr;
    if (!plan.newRules.empty() && config.rulesProblem())
        problem = &*config.rulesProblem();
    else if (plan.settings != plan.base && config.settingsProblem())
        problem = &*config.settingsProblem();
    if (!problem) return std::nullopt;
    return L10n::tr("Nothing is imported until %@ reads again: %@\n\n%@\nFile: %@",
                    {problem->name, problem->problem, problem->consequence, problem->file.string()});
}

}  // namespace

VeljaImportFlow::VeljaImportFlow(AppModel& model, Workspace& workspace, ImportDialogs& dialogs)
    : model_(model), workspace_(workspace), dialogs_(dialogs) {}

bool VeljaImportFlow::isVeljaInstalled() const {
    std::error_code error;
    return std::filesystem::exists(VeljaPreferences::defaultFile(), error);
}

void VeljaImportFlow::offerIfNeeded(InterfaceFlags& defaults) {
    if (defaults.boolValue(InterfaceFlags::veljaImportOffered)) return;
    if (!isVeljaInstalled()) return;
    // Whatever the answer, the offer is not made again.
    defaults.setBool(InterfaceFlags::veljaImportOffered, true);
    bool accepted = dialogs_.offer(
        L10n::tr("Import your Velja settings?"),
        L10n::tr("QuillGate can bring over your browser order, app choices and rules from Velja. You will see every "
                 "change before anything is applied. You can also do it later in Settings › General."),
        L10n::tr("Preview Import…"), L10n::tr("Not Now"));
    if (accepted) importFrom(VeljaPreferences::defaultFile());
}

std::string VeljaImportFlow::previewText(const std::vector<VeljaImportItem>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += "\n";
        out += std::string(VeljaImportItemKinds::symbol(item.kind)) + " " + item.text;
    }
    return out;
}

std::optional<std::filesystem::path> VeljaImportFlow::chooseFile(const std::filesystem::path& folder) {
    return dialogs_.chooseFile(
        L10n::tr("Select com.tolvaskar.Velja.plist"),
        L10n::tr("On the Mac, Velja keeps its settings in ~/%@. Copy that file to this computer, then select it.",
                 {std::string(VeljaPreferences::relativeFile)}),
        folder);
}

void VeljaImportFlow::importFrom(const std::filesystem::path& file) {
    model_.start();
    std::error_code missing;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, missing))) {
        // Velja runs only on the Mac: its file is here only where the user copied it.
        if (auto chosen = chooseFile(VeljaPreferences::homeFolder())) importFrom(*chosen);
        return;
    }
    VeljaPreferences prefs;
    try {
        prefs = VeljaPreferences::load(file);
    } catch (const VeljaImportError& error) {
        // There is no other program's container to be let into here: every failure
        // offers to pick the copied file instead.
        std::string informative =
            std::string(error.what()) + "\n\n" + L10n::tr("You can select Velja’s settings file yourself.");
        if (dialogs_.failure(L10n::tr("Could not import from Velja"), informative) !=
            ImportDialogs::FailureAnswer::chooseFile)
            return;
        if (auto chosen = chooseFile(existingFolder(file))) importFrom(*chosen);
        return;
    }

    ModelConfig& config = model_.config();
    // The files as they are now: an edit saved a moment ago is planned on, and a file
    // that does not read is known before the user is asked.
    config.takeHandEdits();
    // Installed programs by the ids of their desktop entries (the plan finds the ids that
    // programs Velja names by bundle identifier have here); app-link applications are
    // also looked for among Flatpak and Snap exports.
    const auto exported = AppLinks::presentDesktopIDs();
    auto isInstalled = [&](const std::string& id) { return workspace_.hasApplication(id) || exported.contains(id); };
    VeljaImportPlan plan = VeljaImport::plan(prefs, config.settings(), config.rules(), config.catalog(), isInstalled);
    std::string lines = previewText(plan.items);
    if (!plan.hasChanges()) {
        dialogs_.preview(L10n::tr("Import from Velja"),
                         L10n::tr("Your QuillGate settings already match Velja’s. Nothing to change."), lines, false);
        return;
    }
    std::string informative =
        L10n::tr("%lld change(s) marked + will be made. Existing rules are kept; Velja is not changed.",
                 {static_cast<long long>(plan.changes().size())});
    if (std::any_of(plan.items.begin(), plan.items.end(),
                    [](const auto& item) { return item.kind == VeljaImportItem::Kind::warning; }))
        informative += " " + L10n::tr(
                                 "Lines marked ! cannot work on this desktop: such rules are imported switched "
                                 "off, such settings are left as they are.");
    if (auto held = heldBack(config, plan)) {
        dialogs_.preview(L10n::tr("Import from Velja"), *held, lines, false);
        return;
    }
    if (!dialogs_.preview(L10n::tr("Import from Velja"), informative, lines, true)) return;
    // Edited while the preview was open: all of the plan or nothing is written.
    config.takeHandEdits();
    if (auto held = heldBack(config, plan)) {
        dialogs_.showResult(L10n::tr("Import from Velja"), *held);
        return;
    }
    // Only what the plan changed is written, over the settings and rules as they are now.
    if (plan.settings != plan.base)
        model_.updateSettings([&plan](AppSettings& settings) { settings = plan.applied(settings); });
    if (!plan.newRules.empty()) model_.updateRules([&plan](RuleSet& rules) { rules = plan.applied(rules); });
    dialogs_.showResult(L10n::tr("Import from Velja"), plan.result());
}

}  // namespace qg
