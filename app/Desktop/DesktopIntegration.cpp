#include "app/Desktop/DesktopIntegration.hpp"

#include "Model/AppIdentity.hpp"
#include "Settings/QuillgatePaths.hpp"
#include "Setup/AutostartEntry.hpp"
#include "Setup/StartupPolicy.hpp"
#include "Support/AtomicFile.hpp"
#include "app/Platform/DesktopDefaults.hpp"
#include "app/Platform/HelperProcess.hpp"
#include "app/Platform/InterfaceFlags.hpp"

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <thread>

namespace qg {

namespace fs = std::filesystem;

DesktopIntegration::Setup DesktopIntegration::current() {
    Setup setup;
    setup.desktopID = std::string(AppIdentity::desktopID) + ".desktop";
    setup.program = QCoreApplication::applicationFilePath().toStdString();
    const char* home = std::getenv("HOME");
    setup.home = home && *home == '/' ? fs::path(home) : QuillgatePaths::realHome();
    const char* config = std::getenv("XDG_CONFIG_HOME");
    setup.configHome = config && *config == '/' ? fs::path(config) : setup.home / ".config";
    setup.run = [](const std::vector<std::string>& arguments) {
        // xdg-settings runs a dozen scripts in turn: on a busy machine that takes long.
        return runHelper(arguments, std::chrono::seconds(60));
    };
    setup.defaults = &DesktopDefaults::forType;
    return setup;
}

DesktopIntegration::DesktopIntegration(Setup setup, InterfaceFlags& defaults)
    : setup_(std::move(setup)), defaults_(setup_.defaults ? setup_.defaults : XdgDefaults::queryThrough(setup_.run)),
      userDefaults_(defaults) {}

bool DesktopIntegration::isDefaultBrowser() {
    return XdgDefaults::isDefault(XdgDefaults::Role::browser, setup_.desktopID, defaults_);
}

bool DesktopIntegration::isDefaultMailApp() {
    return XdgDefaults::isDefault(XdgDefaults::Role::mail, setup_.desktopID, defaults_);
}

void DesktopIntegration::makeDefaultBrowser() { makeDefault(XdgDefaults::Role::browser); }

void DesktopIntegration::makeDefaultMailApp() { makeDefault(XdgDefaults::Role::mail); }

void DesktopIntegration::makeDefault(XdgDefaults::Role role) {
    // What the desktop names afterwards decides: a helper stopped at its time limit on a
    // busy machine, or one failing on its way out, may have made the change all the same.
    std::exception_ptr failure;
    try {
        XdgDefaults::makeDefault(role, setup_.desktopID, setup_.run);
    } catch (const IntegrationError&) {
        failure = std::current_exception();
    }
    // GIO reads mimeapps.list again once it has seen the change, a moment after the
    // helpers wrote it: the status read next would find the old handler.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    bool made = false;
    while (!(made = XdgDefaults::isDefault(role, setup_.desktopID, defaults_)) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (failure && !made) std::rethrow_exception(failure);
}

fs::path DesktopIntegration::autostartFile() const { return AutostartEntry::file(setup_.configHome); }

void DesktopIntegration::registerLoginItemOnce() {
    if (userDefaults_.boolValue(InterfaceFlags::loginItemRegisteredOnce)) return;
    if (!StartupPolicy::isInstalledProgram(setup_.program, setup_.home)) return;
    userDefaults_.setBool(InterfaceFlags::loginItemRegisteredOnce, true);
    if (isLoginItem()) return;
    try {
        AutostartEntry::set(autostartFile(), setup_.program, true);
    } catch (const FileError&) {
        // Not retried: the flag is set, and the settings' switch shows it off.
    }
}

bool DesktopIntegration::isLoginItem() { return AutostartEntry::isEnabled(autostartFile()); }

void DesktopIntegration::setLoginItem(bool on) { AutostartEntry::set(autostartFile(), setup_.program, on); }

}  // namespace qg
