/*
 * Answers the settings tabs' questions about the desktop by passing each one to the application
 * model or to the platform helpers. It keeps no state beyond the model reference, so answers are
 * fetched anew at each call.
 */
#include "app/Settings/ModelDesktopHost.hpp"

#include "Context/DesktopIndex.hpp"
#include "app/Model/AppModel.hpp"
#include "app/Platform/DesktopDefaults.hpp"
#include "app/Platform/DesktopPlatform.hpp"
#include "app/Platform/WatchedClipboard.hpp"

namespace qg {

std::filesystem::path ModelDesktopHost::dataFolder() const { return model_.config().paths().root; }

DesktopSession ModelDesktopHost::session() const {
    switch (DesktopPlatform::current().windowSystems().session) {
    case WindowSystem::wayland: return DesktopSession::wayland;
    case WindowSystem::x11: return DesktopSession::x11;
    case WindowSystem::none: break;
    }
    return DesktopSession::none;
}

ClipboardReach ModelDesktopHost::clipboardReach() const { return WatchedClipboard::reach(); }

bool ModelDesktopHost::isDefaultMailApp() const { return model_.services().isDefaultMailApp(); }

void ModelDesktopHost::makeDefaultMailApp() { model_.makeDefaultMailApp(); }

void ModelDesktopHost::refreshDefaultStatus() { model_.services().refreshDefaultBrowserStatusInBackground(); }

void ModelDesktopHost::reportSetAside(const std::filesystem::path& file, const std::filesystem::path& copy,
                                      const std::string& problem) {
    model_.config().reportSetAside(file, copy, problem);
}

// Loads the index from the application folders on every call. It is static and touches no member,
// which lets the Link Types worker call it without a host.
std::vector<DesktopEntry> ModelDesktopHost::installedApplications() {
    return DesktopIndex::load(DesktopIndex::applicationFolders()).entries();
}

// A plain function pointer, so a worker can hold it without keeping a reference to this object.
SchemeApps::HelperRun ModelDesktopHost::helper() const { return &SchemeApps::runHelper; }

DefaultAppLookup ModelDesktopHost::defaultApps() const { return &DesktopDefaults::forType; }

}  // namespace qg
