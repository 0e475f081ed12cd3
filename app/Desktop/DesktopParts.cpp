/*
 * Fills in the two factories that build the settings window and the link choosers; they run later,
 * when they are called with the finished model.
 */
#include "app/Desktop/DesktopParts.hpp"

#include "app/Choosers/ChooserMenu.hpp"
#include "app/Choosers/DesktopLinkChoosers.hpp"
#include "app/Settings/SettingsWindowController.hpp"

namespace qg {

void addDesktopParts(AppModel::Parts& parts) {
    parts.makeSettingsWindow = [](AppModel& model) { return std::make_unique<SettingsWindowController>(model); };
    parts.makeChoosers = [](AppModel& model, Workspace& workspace, LaunchRunnerPtr runner) {
        DesktopLinkChoosers::Services services;
        // The menu may be shown after this call has returned, so the content is copied and the
        // answers are moved into the waiting task. The picker is held by address and has to
        // outlive the choosers.
        services.presenter = [picker = &model.picker()](const ChooserMenuContent& content, ChooserMenuAnswers answers) {
            picker->whenIdle([content, answers = std::move(answers)] { ChooserMenu::present(content, answers); });
        };
        // Mail and other scheme links are not logged: no `services.log`.
        services.showLinkTypes = [&model] { model.settingsWindow().showTab(SettingsTab::linkTypes); };
        return std::make_unique<DesktopLinkChoosers>(model.config(), workspace, model.alerts(), std::move(runner),
                                                     std::move(services));
    };
}

}  // namespace qg
