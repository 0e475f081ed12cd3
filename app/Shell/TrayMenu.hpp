#pragma once

#include "MenuBar/MenuBarMenu.hpp"
#include "app/Shell/ShellWindows.hpp"

#include <QObject>
#include <QPointer>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace qg {

class AppModel;

// The tray icon with its menu: the icon shows whether QuillGate is the default
// browser in the chosen style, the menu is built again whenever the state it shows
// changes. Shown while the setting `showMenuBarIcon` is on. Main thread only.
class TrayMenu : public QObject {
    Q_OBJECT
  public:
    TrayMenu(AppModel& model, ShellWindows& windows, QObject* parent = nullptr);
    ~TrayMenu() override;

    MenuBarMenu::Inputs inputs() const;
    QMenu* menu() const { return menu_.get(); }
    QSystemTrayIcon* tray() const { return tray_; }
    // Carries out an item's action; those that open a window run after the menu has closed.
    void perform(const MenuItem& item);

  Q_SIGNALS:
    void rebuilt();

  private:
    void scheduleRebuild();
    void rebuild();
    void fill(QMenu* menu, const std::vector<MenuItem>& items);

    AppModel& model_;
    ShellWindows& windows_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* tray_ = nullptr;
    bool rebuildPending_ = false;
};

}  // namespace qg
