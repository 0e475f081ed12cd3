#include "app/Settings/ModelSettingsHost.hpp"

#include "Support/L10n.hpp"
#include "app/AppModel.hpp"

#include <QProcess>

#include <stdexcept>

namespace qg {

const AppSettings& ModelSettingsHost::settings() const { return model_.config().settings(); }
const RuleSet& ModelSettingsHost::rules() const { return model_.config().rules(); }
const BrowserCatalog& ModelSettingsHost::catalog() const { return model_.config().catalog(); }

void ModelSettingsHost::updateSettings(const std::function<void(AppSettings&)>& change) {
    model_.updateSettings(change);
}

void ModelSettingsHost::updateRules(const std::function<void(RuleSet&)>& change) { model_.updateRules(change); }

void ModelSettingsHost::reload() { model_.reload(); }

const std::optional<std::string>& ModelSettingsHost::ruleToEdit() const { return model_.config().ruleToEdit(); }

void ModelSettingsHost::setRuleToEdit(std::optional<std::string> id) { model_.config().setRuleToEdit(std::move(id)); }

std::filesystem::path ModelSettingsHost::rulesFile() const { return model_.config().paths().rules(); }

std::optional<std::string> ModelSettingsHost::applicationName(const std::string& bundleID) const {
    auto display = model_.outcomes().sourceApp(bundleID);
    if (!display) return std::nullopt;
    return display->name;
}

void ModelSettingsHost::openFile(const std::filesystem::path& file) {
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(file.string())}))
        throw std::runtime_error(L10n::tr("xdg-open could not be started."));
}

void ModelSettingsHost::showFailure(const std::string& message, const std::string& detail) {
    model_.alerts().showFailure(message, detail);
}

}  // namespace qg
