/*
 * Builds the settings view on first request and reuses it afterwards; showTab() goes through
 * show() first, so the view exists before a tab is selected.
 */
#include "app/Settings/SettingsWindowController.hpp"

#include "Support/L10n.hpp"
#include "app/Settings/SettingsView.hpp"

#include <QApplication>

namespace qg {

SettingsWindowController::~SettingsWindowController() { delete view_; }

void SettingsWindowController::show() {
    if (!view_) {
        view_ = new SettingsView(host_);
        view_->setWindowTitle(QString::fromStdString(L10n::tr("QuillGate Settings")));
    }
    view_->show();
    // Clears only the minimized bit, so a maximized window comes back maximized.
    view_->setWindowState((view_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    view_->raise();
    view_->activateWindow();
}

void SettingsWindowController::showTab(SettingsTab tab) {
    show();
    view_->select(tab);
}

}  // namespace qg
