#include "app/Settings/ModelDesktopHost.hpp"

#include "Context/DesktopIndex.hpp"
#include "app/Model/AppModel.hpp"
#include "app/Platform/DesktopDefaults.hpp"

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>

namespace qg {

std::filesystem::path ModelDesktopHost::dataFolder() const { return model_.config().paths().root; }

DesktopSession ModelDesktopHost::session() const {
    const QString platform = QGuiApplication::platformName();
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (platform.startsWith(QLatin1String("wayland")) || (type && std::strcmp(type, "wayland") == 0))
        return DesktopSession::wayland;
    if (platform == QLatin1String("xcb")) return DesktopSession::x11;
    return DesktopSession::none;
}

bool ModelDesktopHost::isDefaultMailApp() const { return model_.services().isDefaultMailApp(); }

void ModelDesktopHost::makeDefaultMailApp() { model_.makeDefaultMailApp(); }

void ModelDesktopHost::refreshDefaultStatus() { model_.services().refreshDefaultBrowserStatusInBackground(); }

void ModelDesktopHost::reportSetAside(const std::filesystem::path& file, const std::filesystem::path& copy,
                                      const std::string& problem) {
    model_.config().reportSetAside(file, copy, problem);
}

std::vector<DesktopEntry> ModelDesktopHost::installedApplications() {
    return DesktopIndex::load(DesktopIndex::applicationFolders()).entries();
}

SchemeApps::HelperRun ModelDesktopHost::helper() const { return &SchemeApps::runHelper; }

DefaultAppLookup ModelDesktopHost::defaultApps() const { return &DesktopDefaults::forType; }

}  // namespace qg
